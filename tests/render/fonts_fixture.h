// Font files for the font tests: small ones made to order (a table directory
// with name, OS/2 and head tables and nothing else), and the library's real
// files when scripts/assets has fetched them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/render/fonts.h"

namespace orvelle::testing {

inline void putU16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = char(v >> 8);
    out[at + 1] = char(v & 0xFF);
}
inline void putU32(std::string& out, std::size_t at, std::uint32_t v) {
    putU16(out, at, std::uint16_t(v >> 16));
    putU16(out, at + 2, std::uint16_t(v & 0xFFFF));
}

// One record of a name table.
struct NameRecord {
    std::uint16_t platform = 3;
    std::uint16_t id = 1;
    std::string bytes;  // already encoded for the platform
};

inline std::string utf16be(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

inline std::string nameTable(const std::vector<NameRecord>& records) {
    std::string strings;
    std::string out(6 + 12 * records.size(), '\0');
    putU16(out, 2, std::uint16_t(records.size()));
    putU16(out, 4, std::uint16_t(out.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::size_t at = 6 + 12 * i;
        putU16(out, at, records[i].platform);
        putU16(out, at + 6, records[i].id);
        putU16(out, at + 8, std::uint16_t(records[i].bytes.size()));
        putU16(out, at + 10, std::uint16_t(strings.size()));
        strings += records[i].bytes;
    }
    return out + strings;
}

struct Os2 {
    std::uint16_t version = 4;
    std::uint16_t weight = 400;
    std::uint16_t fsType = 0;
    std::uint16_t fsSelection = 0;
    std::int16_t xHeight = 450;
};

inline std::string os2Table(const Os2& o) {
    std::string out(96, '\0');
    putU16(out, 0, o.version);
    putU16(out, 4, o.weight);
    putU16(out, 8, o.fsType);
    putU16(out, 62, o.fsSelection);
    putU16(out, 86, std::uint16_t(o.xHeight));
    return out;
}

inline std::string headTable(std::uint16_t unitsPerEm = 1000, std::uint16_t macStyle = 0) {
    std::string out(54, '\0');
    putU16(out, 18, unitsPerEm);
    putU16(out, 44, macStyle);
    return out;
}

// An sfnt of the given tables behind the given version tag.
inline std::string sfnt(const std::map<std::string, std::string>& tables, std::string tag = std::string("\0\1\0\0", 4)) {
    std::string out = tag + std::string(8, '\0');
    putU16(out, 4, std::uint16_t(tables.size()));
    std::string directory(16 * tables.size(), '\0'), data;
    std::size_t base = 12 + directory.size(), i = 0;
    for (const auto& [name, body] : tables) {
        std::size_t at = 16 * i++;
        directory.replace(at, 4, name);
        putU32(directory, at + 8, std::uint32_t(base + data.size()));
        putU32(directory, at + 12, std::uint32_t(body.size()));
        data += body;
        data.append((4 - data.size() % 4) % 4, '\0');
    }
    return out + directory + data;
}

// A whole made-up font: Windows names, an OS/2 table and a head table.
inline std::string madeFont(std::string family, std::string subfamily, Os2 os2 = {}, std::string tag = std::string("\0\1\0\0", 4)) {
    return sfnt({{"name", nameTable({{3, 1, utf16be(family)}, {3, 2, utf16be(subfamily)}})},
                 {"OS/2", os2Table(os2)},
                 {"head", headTable()}},
                tag);
}

// A library font file's bytes, or nothing when the fonts were not fetched.
inline std::optional<std::string> libraryFontFile(const std::string& id, const std::string& variant) {
    auto path = render::fontFilePath(id, variant);
    if (!path) return std::nullopt;
    std::ifstream file(*path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline constexpr const char* NO_FONTS =
    "the print fonts are not in this build's assets folder (run scripts/assets, then build again)";

}  // namespace orvelle::testing
