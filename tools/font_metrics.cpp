// Measures the library's font files and writes the metric tables that body
// sizing and drop capitals read (FONT_XHEIGHT, FONT_CAPS, DROP_INK) as one
// JSON file beside the fonts. The build runs it, so the tables always belong
// to the exact files that ship.
//
//   font_metrics FONTS_JSON SOURCE_DIR OUT_DIR
//
// SOURCE_DIR holds the files scripts/assets fetched; when OUT_DIR is another
// folder (a second build folder), the font files are linked into it so that
// every build finds its fonts beside its metrics (and the web font catalogue
// in its vendor folder). Nothing is rewritten when
// the tables are newer than every font file and the library table.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The characters a drop capital may start with: letters, digits and the
// opening marks that may lead a paragraph.
const char32_t INK_CHARS[] = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\"'“‘«¿¡";

// Depth below the baseline that is overshoot, not a descender, in em.
constexpr double BASELINE_OVERSHOOT = 0.02;

double round3(double v) { return std::round(v * 1000) / 1000; }
double round2(double v) { return std::round(v * 100) / 100; }

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

struct Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// Ascent and descent as browsers lay out lines: the typographic values when
// the font asks for them (USE_TYPO_METRICS), else the horizontal header's.
std::pair<double, double> ascentDescent(FT_Face face) {
    double em = face->units_per_EM;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && (os2->fsSelection & (1 << 7)))
        return {os2->sTypoAscender / em, -os2->sTypoDescender / em};
    return {face->ascender / em, -face->descender / em};
}

// The outline's extent of one character in font units; false when the font
// has no glyph for it or the glyph has no outline.
bool glyphBox(FT_Face face, char32_t c, FT_BBox& box, FT_Pos& advance) {
    FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (!glyph) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) return false;
    if (FT_Outline_Get_BBox(&face->glyph->outline, &box)) return false;
    advance = face->glyph->metrics.horiAdvance;
    return true;
}

// The x-height is the top of the drawn x, not the OS/2 field: several fonts
// leave that field rounded or empty, and body sizing matches what is seen.
double xHeight(FT_Face face) {
    FT_BBox box;
    FT_Pos advance;
    return glyphBox(face, U'x', box, advance) ? double(box.yMax) / face->units_per_EM : 0;
}

// The cap height is the median top of the flat-topped capitals, so that one
// decorated letter (a swash T, a tall A) does not move it.
double capHeight(FT_Face face) {
    std::vector<double> tops;
    for (const char32_t* c = U"BDEFHIKLMNPRUX"; *c; ++c) {
        FT_BBox box;
        FT_Pos advance;
        if (glyphBox(face, *c, box, advance)) tops.push_back(double(box.yMax) / face->units_per_EM);
    }
    if (tops.empty()) return 0;
    std::sort(tops.begin(), tops.end());
    std::size_t mid = tops.size() / 2;
    return tops.size() % 2 ? tops[mid] : (tops[mid - 1] + tops[mid]) / 2;
}

Json inkTable(FT_Face face) {
    double em = face->units_per_EM;
    auto [ascent, descent] = ascentDescent(face);
    Json table = Json::object();
    table["_"] = {round3(ascent), round3(descent)};
    for (const char32_t* c = INK_CHARS; *c; ++c) {
        FT_BBox box;
        FT_Pos advance;
        if (!glyphBox(face, *c, box, advance)) continue;
        double left = round3(std::max<FT_Pos>(0, -box.xMin) / em);
        double right = round3(std::max<FT_Pos>(0, box.xMax - advance) / em);
        // Round letters dip a little below the baseline by design; only a
        // real descender pushes the lines under a drop capital.
        double below = -box.yMin / em < BASELINE_OVERSHOOT ? 0 : round3(-box.yMin / em);
        if (left > 0 || right > 0 || below > 0) table[utf8(*c)] = {left, right, below};
    }
    return table;
}

bool openFace(FT_Library library, const fs::path& file, Face& face) {
    if (FT_New_Face(library, file.c_str(), 0, &face.face)) {
        std::cerr << "font_metrics: cannot read " << file << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: font_metrics FONTS_JSON SOURCE_DIR OUT_DIR\n";
        return 2;
    }
    fs::path tablePath = argv[1], source = argv[2], out = argv[3];
    // A build without the fetched fonts still succeeds: the engine answers
    // "unknown" for every metric and the tests that need the fonts skip.
    if (!fs::is_directory(source)) {
        std::cout << "font_metrics: no fonts in " << source.string()
                  << " (run scripts/assets); the metric tables are left out\n";
        return 0;
    }
    std::ifstream tableFile(tablePath);
    Json lib = Json::parse(tableFile);
    fs::create_directories(out);
    fs::path metricsPath = out / "metrics.json";

    std::vector<std::pair<std::string, fs::path>> files;  // (file name, path in source)
    auto fileOf = [&](const std::string& id, const std::string& variant) {
        std::string ext = lib["FONT_EXT"].value(id, std::string("ttf"));
        std::string name = id + "-" + variant + "." + ext;
        files.emplace_back(name, source / name);
        return source / name;
    };
    for (const Json& font : lib["FONT_LIB"])
        for (const Json& variant : font["variants"]) fileOf(font["id"], variant);
    fs::path emoji = fileOf("noto-emoji", "regular");

    bool fresh = fs::exists(metricsPath);
    auto newest = fs::last_write_time(tablePath);
    // A changed measuring rule measures again.
    std::error_code error;
    auto self = fs::last_write_time(fs::read_symlink("/proc/self/exe", error), error);
    if (!error) newest = std::max(newest, self);
    for (auto& [name, path] : files) {
        if (!fs::exists(path)) {
            std::cout << "font_metrics: " << path.string()
                      << " is missing (run scripts/assets); the metric tables are left out\n";
            return 0;
        }
        newest = std::max(newest, fs::last_write_time(path));
        if (fs::absolute(out) != fs::absolute(source)) {
            fs::path link = out / name;
            if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(fs::absolute(path), link);
        }
    }
    // The web font catalogue scripts/assets made sits two folders up, in the
    // assets folder's vendor/; a second build folder links it the same way.
    fs::path catalogue = source / ".." / ".." / "vendor" / "google-fonts.json";
    fs::path catalogueLink = out / ".." / ".." / "vendor" / "google-fonts.json";
    if (fs::exists(catalogue) && !fs::exists(fs::symlink_status(catalogueLink)) &&
        fs::weakly_canonical(catalogue) != fs::weakly_canonical(catalogueLink)) {
        fs::create_directories(catalogueLink.parent_path());
        fs::create_symlink(fs::canonical(catalogue), catalogueLink);
    }
    if (fresh && fs::last_write_time(metricsPath) >= newest) return 0;

    FT_Library library;
    if (FT_Init_FreeType(&library)) return 1;
    Json xheights = Json::object(), caps = Json::object(), ink = Json::object();
    for (const Json& font : lib["FONT_LIB"]) {
        std::string id = font["id"];
        Face regular;
        if (!openFace(library, source / (id + "-regular." + lib["FONT_EXT"].value(id, std::string("ttf"))), regular))
            return 1;
        // A monospaced face has no x-height that body sizing should match.
        if (id != "ibm-plex-mono") xheights[id] = round3(xHeight(regular.face));
        auto [ascent, descent] = ascentDescent(regular.face);
        caps[id] = {round2(ascent), round2(descent), round2(capHeight(regular.face))};
        ink[id] = inkTable(regular.face);
    }
    for (const Json& font : lib["FONT_LIB"]) {
        std::string id = font["id"];
        bool hasBold = false;
        for (const Json& v : font["variants"]) hasBold = hasBold || v == "bold";
        if (!hasBold) continue;
        Face bold;
        if (!openFace(library, source / (id + "-bold." + lib["FONT_EXT"].value(id, std::string("ttf"))), bold))
            return 1;
        ink[id + "-bold"] = inkTable(bold.face);
    }
    {
        Face face;
        if (!openFace(library, emoji, face)) return 1;
        ink["noto-emoji"] = inkTable(face.face);
    }
    FT_Done_FreeType(library);

    Json tables = Json::object();
    tables["FONT_XHEIGHT"] = std::move(xheights);
    tables["FONT_CAPS"] = std::move(caps);
    tables["DROP_INK"] = std::move(ink);
    fs::path temp = metricsPath;
    temp += ".part";
    {
        std::ofstream file(temp);
        file << tables.dump() << "\n";
        if (!file) return 1;
    }
    fs::rename(temp, metricsPath);
    return 0;
}
