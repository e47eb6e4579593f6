// Makes the colour emoji index the print engine and the ebooks read: every
// recommended emoji sequence ICU knows, shaped with HarfBuzz in the colour
// emoji font to find its glyph, the glyph's PNG (CBDT) scaled with libvips to
// fit 72 × 72 and centred on a transparent square, in base 64 by emoji key
// (code points without U+FE0F, lower-case hexadecimal, joined by "-").
// Written as two JSON files of about the same size, so neither is too big to
// load in one go.
//
//   emoji_index FONT.ttf OUT_DIR
//
// scripts/assets-emoji builds and runs it; it is not part of the program.
#include <hb-ot.h>
#include <hb.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>
#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr int SIZE = 72;

std::string keyOf(const std::u32string& seq) {
    std::string key;
    char hex[16];
    for (char32_t c : seq) {
        if (c == 0xFE0F) continue;
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
        if (!key.empty()) key += '-';
        key += hex;
    }
    return key;
}

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += alphabet[(n >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The one glyph the sequence shapes to, 0 when it shapes to more or none.
hb_codepoint_t glyphOf(hb_font_t* font, const std::u32string& seq) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(seq.data()), static_cast<int>(seq.size()), 0,
                        static_cast<int>(seq.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_codepoint_t glyph = count == 1 ? info[0].codepoint : 0;
    hb_buffer_destroy(buffer);
    return glyph;
}

// The glyph's picture fitted into a transparent 72 × 72 PNG.
std::string fitted(const std::string& png) {
    VipsImage* thumb = nullptr;
    if (vips_thumbnail_buffer(const_cast<char*>(png.data()), png.size(), &thumb, SIZE, "height", SIZE, nullptr))
        return {};
    VipsImage* rgba = thumb;
    if (!vips_image_hasalpha(thumb)) {
        if (vips_addalpha(thumb, &rgba, nullptr)) {
            g_object_unref(thumb);
            return {};
        }
        g_object_unref(thumb);
    }
    VipsImage* square = nullptr;
    VipsArrayDouble* clear = vips_array_double_newv(4, 0.0, 0.0, 0.0, 0.0);
    int failed = vips_gravity(rgba, &square, VIPS_COMPASS_DIRECTION_CENTRE, SIZE, SIZE, "extend",
                              VIPS_EXTEND_BACKGROUND, "background", clear, nullptr);
    vips_area_unref(VIPS_AREA(clear));
    g_object_unref(rgba);
    if (failed) return {};
    void* buffer = nullptr;
    size_t length = 0;
    // A palette PNG is a third of the size of a full-colour one and looks the
    // same at this size; the index is loaded whole.
    failed = vips_pngsave_buffer(square, &buffer, &length, "compression", 9, "strip", TRUE, "palette", TRUE, "Q", 90,
                                 nullptr);
    g_object_unref(square);
    if (failed) return {};
    std::string out(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: emoji_index FONT.ttf OUT_DIR\n");
        return 2;
    }
    if (VIPS_INIT(argv[0])) {
        std::fprintf(stderr, "emoji_index: libvips did not start\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string fontBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (fontBytes.empty()) {
        std::fprintf(stderr, "emoji_index: can't read %s\n", argv[1]);
        return 1;
    }
    hb_blob_t* blob = hb_blob_create(fontBytes.data(), static_cast<unsigned>(fontBytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    if (!hb_ot_color_has_png(face)) {
        std::fprintf(stderr, "emoji_index: %s has no colour bitmaps\n", argv[1]);
        return 1;
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet rgi(icu::UnicodeString(u"[:RGI_Emoji:]"), status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "emoji_index: ICU has no emoji sequences (%s)\n", u_errorName(status));
        return 1;
    }
    std::vector<std::u32string> sequences;
    for (icu::UnicodeSetIterator it(rgi); it.next();) {
        std::u32string seq;
        if (it.isString()) {
            const icu::UnicodeString& s = it.getString();
            for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) seq += static_cast<char32_t>(s.char32At(i));
        } else {
            seq += static_cast<char32_t>(it.getCodepoint());
        }
        sequences.push_back(seq);
    }
    // The skin-tone swatches on their own, which texts about them use.
    for (char32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone) sequences.push_back(std::u32string(1, tone));

    std::map<std::string, std::string> index;
    std::size_t missing = 0;
    for (const std::u32string& seq : sequences) {
        std::string key = keyOf(seq);
        if (index.count(key)) continue;
        std::u32string bare;
        for (char32_t c : seq)
            if (c != 0xFE0F) bare += c;
        hb_codepoint_t glyph = glyphOf(font, seq);
        if (!glyph) glyph = glyphOf(font, bare);
        std::string png;
        if (glyph) {
            hb_blob_t* picture = hb_ot_color_glyph_reference_png(font, glyph);
            unsigned length = 0;
            const char* data = hb_blob_get_data(picture, &length);
            if (data && length) png = fitted(std::string(data, length));
            hb_blob_destroy(picture);
        }
        if (png.empty()) {
            ++missing;
            continue;
        }
        index[key] = base64(png);
    }
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    if (index.size() < 1000) {
        std::fprintf(stderr, "emoji_index: only %zu pictures found; is this the colour emoji font?\n", index.size());
        return 1;
    }

    // Two halves by size, in key order.
    std::size_t total = 0;
    for (const auto& [key, value] : index) total += value.size();
    nlohmann::ordered_json parts[2] = {nlohmann::ordered_json::object(), nlohmann::ordered_json::object()};
    std::size_t written = 0;
    for (const auto& [key, value] : index) {
        parts[written < total / 2 ? 0 : 1][key] = value;
        written += value.size();
    }
    std::filesystem::path out(argv[2]);
    std::filesystem::create_directories(out);
    for (int k = 0; k < 2; ++k) {
        std::filesystem::path file = out / ("noto-color-emoji-72-" + std::to_string(k + 1) + ".json");
        std::filesystem::path part = file;
        part += ".part";
        {
            std::ofstream o(part, std::ios::binary);
            o << parts[k].dump() << '\n';
            if (!o) {
                std::fprintf(stderr, "emoji_index: can't write %s\n", part.c_str());
                return 1;
            }
        }
        std::filesystem::rename(part, file);
    }
    std::printf("emoji_index: %zu pictures (%zu sequences without one)\n", index.size(), missing);
    vips_shutdown();
    return 0;
}
