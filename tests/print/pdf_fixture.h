// Fonts and pictures for the PDF and page-picture tests: Debian's DejaVu and
// OpenDyslexic (CFF outlines) stand in for the library's fonts, so the tests
// run without the fetched font set; pictures are made here from pixels.
#pragma once
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/base/json.h"
#include "core/print/shaping_faces.h"

namespace orvelle::print::testing {

inline const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/";
inline const char* const DYSLEXIC = "/usr/share/fonts/opentype/opendyslexic/";

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool haveFile(const std::string& path) { return std::filesystem::exists(path); }

inline bool haveTestFonts() {
    return haveFile(std::string(DEJAVU) + "DejaVuSerif.ttf") && haveFile(std::string(DEJAVU) + "DejaVuSans.ttf") &&
           haveFile(std::string(DEJAVU) + "DejaVuSans-Bold.ttf") &&
           haveFile(std::string(DYSLEXIC) + "OpenDyslexic-Regular.otf");
}

// Families of the tests:
//  "serif"     all four variants (DejaVu Serif);
//  "plain"     regular and bold only (DejaVu Sans): italics are stand-ins;
//  "dyslexic"  regular only, CFF outlines;
//  "broken"    a regular file that is not a font;
//  "damaged"   a real regular and an italic that is not a font.
// Any other family is missing.
inline FontSource testFontSource() {
    static const std::map<std::string, std::map<std::string, std::string>> FILES = {
        {"serif",
         {{"regular", std::string(DEJAVU) + "DejaVuSerif.ttf"},
          {"italic", std::string(DEJAVU) + "DejaVuSerif-Italic.ttf"},
          {"bold", std::string(DEJAVU) + "DejaVuSerif-Bold.ttf"},
          {"bolditalic", std::string(DEJAVU) + "DejaVuSerif-BoldItalic.ttf"}}},
        {"plain",
         {{"regular", std::string(DEJAVU) + "DejaVuSans.ttf"}, {"bold", std::string(DEJAVU) + "DejaVuSans-Bold.ttf"}}},
        {"dyslexic", {{"regular", std::string(DYSLEXIC) + "OpenDyslexic-Regular.otf"}}},
        {"broken", {{"regular", ""}}},
        {"damaged", {{"regular", std::string(DEJAVU) + "DejaVuSans.ttf"}, {"italic", ""}}},
    };
    FontSource source;
    source.variants = [](std::string_view family) -> std::optional<std::vector<std::string>> {
        auto found = FILES.find(std::string(family));
        if (found == FILES.end()) return std::nullopt;
        std::vector<std::string> list;
        for (const auto& entry : found->second) list.push_back(entry.first);
        return list;
    };
    source.bytes = [](std::string_view family, std::string_view variant) -> Result<std::string> {
        auto found = FILES.find(std::string(family));
        std::string address = "fonts/" + std::string(family) + "-" + std::string(variant) + ".ttf";
        if (found == FILES.end()) return fail("missing " + address);
        auto path = found->second.find(std::string(variant));
        if (path == found->second.end()) return fail("missing " + address);
        if (path->second.empty()) return std::string("this is not a font at all");
        return slurp(path->second);
    };
    return source;
}

// An 8-bit RGBA PNG made from a function of the pixel position.
template <class Pixel>
std::string makePng(int width, int height, Pixel pixel) {
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        auto be32 = [&](std::uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
        };
        be32(static_cast<std::uint32_t>(data.size()));
        std::string body = type + data;
        out += body;
        be32(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
        return out;
    };
    std::string header;
    for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        for (int s = 24; s >= 0; s -= 8) header += static_cast<char>((v >> s) & 0xFF);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            std::array<unsigned char, 4> rgba = pixel(x, y);
            raw.append(reinterpret_cast<const char*>(rgba.data()), 4);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

inline bool haveTool(const std::string& name) {
    int status = 0;
    run("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// A print model of a 6 x 9 in book in the test fonts, without elements:
// justified, page numbers at the foot, the author and title as running heads.
inline json::Json layoutModel() {
    return json::Json::parse(R"({
        "lang": "en", "hyphenate": false, "hyphenateCaps": true,
        "trim": {"w": 6, "h": 9},
        "margins": {"top": 0.75, "bottom": 0.75, "inside": 0.75, "outside": 0.5},
        "fontSize": 11, "leading": 14,
        "fonts": {"body": "serif", "head": "serif", "drop": "serif", "num": "serif", "sans": "plain",
                  "mono": "plain", "note": "serif", "note2": "serif", "note3": "serif"},
        "style": {"align": "justify", "headAlign": "center", "sink": 0.2, "titleSize": 1.6, "numSize": 1,
                  "titleCase": "none", "numStyle": "normal", "numCase": "", "partCase": "", "headOrnament": ""},
        "pageNumbering": "initial", "chapterBegin": "any",
        "header": {"vh": "author", "rh": "title", "vf": "none", "rf": "none", "number": "foot-center", "opening": false},
        "bleed": 9, "colorImages": false,
        "book": {"title": "The Lighthouse", "author": "Ann Example"},
        "elements": [], "notes": {}
    })");
}

}  // namespace orvelle::print::testing
