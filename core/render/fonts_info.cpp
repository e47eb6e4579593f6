// Reading a font file's own data: its names, weight and style, and what its
// maker allows for embedding. Every offset is checked against the file's
// length before it is read, because these files come from anywhere.
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/base/text.h"
#include "core/render/fonts.h"

namespace orvelle::render {

namespace {

struct Bytes {
    std::string_view data;

    // Written as length <= size - at after checking at <= size, so at + length is never computed
    // and cannot wrap for huge offsets read from the file.
    bool has(std::size_t at, std::size_t length) const { return at <= data.size() && length <= data.size() - at; }
    // Big-endian reads, as sfnt stores every field. They check no bounds, so callers call has
    // first.
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>((std::uint8_t(data[at]) << 8) | std::uint8_t(data[at + 1]));
    }
    std::uint32_t u32(std::size_t at) const { return (std::uint32_t(u16(at)) << 16) | u16(at + 2); }
};

struct Table {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The table of that tag, when its whole extent lies inside the file.
std::optional<Table> findTable(const Bytes& b, std::string_view tag) {
    // The header is 12 bytes with the table count at offset 4, followed by 16-byte records: tag,
    // checksum, offset at +8 and length at +12. A truncated directory, or a matching table that
    // runs past the end, gives nullopt without looking at later records.
    if (!b.has(0, 12)) return std::nullopt;
    std::size_t count = b.u16(4);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = 12 + i * 16;
        if (!b.has(at, 16)) return std::nullopt;
        if (b.data.substr(at, 4) != tag) continue;
        Table t{b.u32(at + 8), b.u32(at + 12)};
        if (!b.has(t.offset, t.length)) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

std::string latin1(std::string_view s) {
    std::string out;
    // Each byte becomes the code point of the same value.
    for (char c : s) text::appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf16be(std::string_view s) {
    std::u16string units;
    // Byte pairs become UTF-16 units; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        units.push_back(static_cast<char16_t>((std::uint8_t(s[i]) << 8) | std::uint8_t(s[i + 1])));
    return text::fromUtf16(units);
}

bool contains(const std::string& lower, std::string_view word) { return lower.find(word) != std::string::npos; }

}  // namespace

// Only the leading tag is looked at: OTTO means CFF outlines, and anything else is reported as
// ttf.
std::string sfntKind(std::string_view bytes) { return bytes.starts_with("OTTO") ? "otf" : "ttf"; }

Result<FontInfo> readFontInfo(std::string_view bytes) {
    Bytes b{bytes};
    // WOFF and WOFF2 get their own error. Other input must start with OTTO, true or version
    // 0x00010000 and hold a full 12-byte header.
    if (bytes.starts_with("wOFF") || bytes.starts_with("wOF2")) return fail(WEB_FONT);
    if (!b.has(0, 4)) return fail(NOT_A_FONT);
    std::string_view tag = bytes.substr(0, 4);
    if (tag != "OTTO" && tag != "true" && b.u32(0) != 0x00010000) return fail(NOT_A_FONT);
    if (!b.has(0, 12)) return fail(NOT_A_FONT);

    FontInfo info;
    std::string names[4];  // 1, 2, 16, 17
    if (auto name = findTable(b, "name"); name && name->length >= 6) {
        // The name table holds the record count at +2 and the string area's offset at +4. Its
        // 12-byte records start at +6, with platform at 0, name id at +6, length at +8 and offset
        // at +10.
        std::size_t count = b.u16(name->offset + 2);
        std::size_t strings = name->offset + b.u16(name->offset + 4);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t at = name->offset + 6 + i * 12;
            if (at + 12 > name->offset + name->length) break;
            std::uint16_t platform = b.u16(at), id = b.u16(at + 6);
            std::size_t length = b.u16(at + 8), offset = b.u16(at + 10);
            // Ids 1 and 2 are family and subfamily, and 16 and 17 are the typographic ones.
            // Platform 2 and platforms above 3 are skipped.
            int slot = id == 1 ? 0 : id == 2 ? 1 : id == 16 ? 2 : id == 17 ? 3 : -1;
            if (slot < 0 || platform > 3 || platform == 2) continue;
            if (!b.has(strings + offset, length)) continue;
            // A Windows record wins over the others; the first of the rest stays.
            if (!names[slot].empty() && platform != 3) continue;
            std::string_view raw = bytes.substr(strings + offset, length);
            names[slot] = platform == 1 ? latin1(raw) : utf16be(raw);
        }
    }
    // Typographic names win when present: ids 1 "Foo Light", 2 "Regular", 16 "Foo" and 17 "Light"
    // give family "Foo" and subfamily "Light".
    info.family = text::trim(!names[2].empty() ? names[2] : names[0]);
    info.subfamily = text::trim(!names[3].empty() ? names[3] : names[1]);

    // OS/2 holds the weight class at +4, fsType at +8 and fsSelection at +62. Bit 0 means italic,
    // bit 5 means bold, and a weight of 600 or more also counts as bold. head's macStyle at +44
    // (bit 0 bold, bit 1 italic) is read only when OS/2 is missing or shorter than 64 bytes.
    if (auto os2 = findTable(b, "OS/2"); os2 && os2->length >= 64) {
        info.weight = b.u16(os2->offset + 4);
        info.fsType = b.u16(os2->offset + 8);
        std::uint16_t selection = b.u16(os2->offset + 62);
        info.italic = selection & 1;
        info.bold = (selection & (1 << 5)) || info.weight >= 600;
    } else if (auto head = findTable(b, "head"); head && head->length >= 46) {
        std::uint16_t macStyle = b.u16(head->offset + 44);
        info.bold = macStyle & 1;
        info.italic = macStyle & 2;
    }
    std::string sub = text::toLower(info.subfamily);
    // Words in the subfamily can only turn these flags on, never off.
    if (contains(sub, "italic") || contains(sub, "oblique")) info.italic = true;
    if (contains(sub, "bold") || contains(sub, "black") || contains(sub, "heavy")) info.bold = true;

    // A low nibble of 2 or bit 9 sets noEmbed. editOnly needs bit 4 without bit 8, and never holds
    // together with noEmbed.
    info.noEmbed = (info.fsType & 0xF) == 2 || (info.fsType & (1 << 9));
    info.editOnly = !info.noEmbed && (info.fsType & 4) && !(info.fsType & 8);
    return info;
}

double sfntXHeight(std::string_view bytes) {
    Bytes b{bytes};
    auto os2 = findTable(b, "OS/2");
    auto head = findTable(b, "head");
    if (!os2 || !head || os2->length < 88 || head->length < 20) return 0;
    // sxHeight exists from OS/2 version 2 on, signed at +86; unitsPerEm sits at head +18.
    if (b.u16(os2->offset) < 2) return 0;
    double xHeight = static_cast<std::int16_t>(b.u16(os2->offset + 86));
    double unitsPerEm = b.u16(head->offset + 18);
    if (unitsPerEm <= 0) return 0;
    // Missing data, and ratios outside 0.2–0.9, give 0. Anything else is rounded to three places:
    // 1062 / 2048 = 0.51855 gives 0.519.
    double em = xHeight / unitsPerEm;
    if (em < 0.2 || em > 0.9) return 0;
    return std::round(em * 1000) / 1000;
}

}  // namespace orvelle::render
