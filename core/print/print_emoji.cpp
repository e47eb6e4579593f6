/*
 * Turns the emoji found in a print model into PNG data addresses keyed by emoji key. There are two
 * sources: a colour index of base-64 pictures read from the assets folder, or drawings made in
 * black with a monochrome font. The index is loaded once per process behind a mutex and then
 * shared read-only. The monochrome path reads the font file once per call and draws every emoji
 * with one MonoFont. MonoFont ties together a FreeType face, a HarfBuzz font and a cairo font
 * face: HarfBuzz shapes the text into glyph ids and positions, and cairo paints them on a 96 × 96
 * surface that is written out as PNG.
 */
#include "core/print/print_emoji.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/base64.h"
#include "core/base/text.h"
#include "core/print/pdf_emoji.h"
#include "core/render/fonts.h"

namespace orvelle::print {

using json::Json;

namespace {

// The message loadEmojiIndex and emojiPack fail with, whichever file or step went wrong, so
// callers see a single cause.
constexpr std::string_view UNAVAILABLE = "emoji pictures unavailable";

// Opened in binary so the bytes come back untranslated; nullopt when the file can't be opened.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True only when the bytes start with the eight-byte PNG signature and hold more than it, so
// exactly eight bytes is not a picture.
bool isPNG(std::string_view bytes) { return bytes.size() > 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }

// Every string in the record, depth first, each handed to fn. Iterative: the
// model of a long book is deep and wide.
template <class Fn>
void eachString(const Json& root, Fn&& fn) {
    // Children are pushed in reverse so the first child is popped first: for ["a", ["b"], "c"] fn
    // sees a, b, c. Object keys never reach fn, only values, and numbers, booleans and null are
    // passed over.
    std::vector<const Json*> stack{&root};
    while (!stack.empty()) {
        const Json* node = stack.back();
        stack.pop_back();
        if (node->is_string()) {
            fn(node->get_ref<const std::string&>());
        } else if (node->is_object() || node->is_array()) {
            for (auto it = node->rbegin(); it != node->rend(); ++it) stack.push_back(&*it);
        }
    }
}

// FreeType for the monochrome font: one library for the process, since
// cairo may keep a face in its font cache after the drawing is done.
std::mutex& freetypeLock() {
    static std::mutex lock;
    return lock;
}
// A function-local static, so FreeType starts once even with concurrent first callers; null when
// it can't start, and MonoFont then stays unusable.
FT_Library freetype() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        return lib;
    }();
    return library;
}

// The face and the bytes it reads, released when cairo lets the face go.
struct HeldFace {
    // Kept alive with the face because FT_New_Memory_Face reads from this buffer rather than
    // copying it.
    std::string bytes;
    FT_Face face = nullptr;
};
// Only its address matters: it is the slot under which the HeldFace rides on the cairo face.
const cairo_user_data_key_t HELD_KEY{};
// Run by cairo when its font face is finally destroyed: the FreeType face is closed under the
// lock, then the bytes go with the struct.
void releaseHeld(void* data) {
    auto* held = static_cast<HeldFace*>(data);
    {
        std::lock_guard<std::mutex> guard(freetypeLock());
        if (held->face) FT_Done_Face(held->face);
    }
    delete held;
}

// The monochrome font opened once for a run of drawings.
class MonoFont {
public:
    // On any failure the members stay null and ok() is false, so draw reports an error instead of
    // the constructor throwing.
    explicit MonoFont(std::string_view bytes) {
        auto* held = new HeldFace{std::string(bytes), nullptr};
        {
            std::lock_guard<std::mutex> guard(freetypeLock());
            FT_Library lib = freetype();
            if (!lib || FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(held->bytes.data()),
                                           static_cast<FT_Long>(held->bytes.size()), 0, &held->face) != 0) {
                delete held;
                return;
            }
            // 80 × 64 in FreeType's 1/64 units at 72 dpi gives an em of 80 pixels, the scale
            // HarfBuzz then reports positions in.
            FT_Set_Char_Size(held->face, 0, SIZE * 64, 72, 72);
        }
        face_ = held->face;
        // From here the cairo face owns the HeldFace through HELD_KEY; dropping its last reference
        // runs releaseHeld.
        cairoFace_ = cairo_ft_font_face_create_for_ft_face(face_, 0);
        if (cairo_font_face_status(cairoFace_) != CAIRO_STATUS_SUCCESS ||
            cairo_font_face_set_user_data(cairoFace_, &HELD_KEY, held, releaseHeld) != CAIRO_STATUS_SUCCESS) {
            // The user data was not attached, so after the cairo face goes the HeldFace is
            // released by hand.
            cairo_font_face_destroy(cairoFace_);
            cairoFace_ = nullptr;
            face_ = nullptr;
            releaseHeld(held);
            return;
        }
        // HarfBuzz takes a reference of its own on the face.
        std::lock_guard<std::mutex> guard(freetypeLock());
        hbFont_ = hb_ft_font_create_referenced(face_);
    }
    // The HarfBuzz font is destroyed under the lock, but the cairo face only after that guard is
    // gone: its last release runs releaseHeld, which takes the same non-recursive mutex.
    ~MonoFont() {
        if (hbFont_) {
            std::lock_guard<std::mutex> guard(freetypeLock());
            hb_font_destroy(hbFont_);
        }
        if (cairoFace_) cairo_font_face_destroy(cairoFace_);
    }
    MonoFont(const MonoFont&) = delete;
    MonoFont& operator=(const MonoFont&) = delete;

    bool ok() const { return face_ && hbFont_ && cairoFace_; }

    Result<std::string> draw(std::string_view emoji) {
        if (!ok()) return fail("The black-and-white emoji font couldn’t be read.");
        std::string text;
        // Copies the text code point by code point, leaving out each U+FE0F; a string holding only
        // U+FE0F ends up empty and fails below.
        for (std::size_t pos = 0; pos < emoji.size();) {
            std::size_t start = pos;
            char32_t c = text::nextCodePoint(emoji, pos);
            if (c != 0xFE0F) text.append(emoji.substr(start, pos - start));
        }
        if (text.empty()) return fail("There is no emoji to draw.");

        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(hbFont_, buffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        // Positions are in 1/64 pixel, hence the divisions by 64; y offsets are negated because
        // cairo's y grows downwards.
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        std::vector<cairo_glyph_t> glyphs;
        double advance = 0;
        bool missing = count == 0;
        for (unsigned i = 0; i < count; ++i) {
            // Glyph 0 is what shaping gives for a character the font lacks; one such glyph fails
            // the whole emoji rather than printing a box.
            if (infos[i].codepoint == 0) missing = true;
            glyphs.push_back({infos[i].codepoint, advance + positions[i].x_offset / 64.0,
                              -positions[i].y_offset / 64.0});
            advance += positions[i].x_advance / 64.0;
        }
        hb_buffer_destroy(buffer);
        if (missing) return fail("The black-and-white emoji font has no picture for this emoji.");

        // Centred on (48, 52) as a canvas centres text: the middle of the
        // advance across, the middle of the em box down.
        double ascent = face_->ascender, descent = -face_->descender;
        double baseline = CENTRE_Y;
        // Ascent and descent in font units place the baseline. With 950 and 250: 80 × 700 / 1200 /
        // 2 ≈ 23.3, so the baseline sits at 75.3 and the em box spans 12 to 92 around 52. A zero
        // height leaves the baseline at 52.
        if (ascent + descent > 0) baseline += SIZE * (ascent - descent) / (ascent + descent) / 2;
        // Half the total advance left of 48: an advance of 80 starts the first glyph at 8.
        double left = CENTRE_X - advance / 2;
        for (cairo_glyph_t& g : glyphs) g.x += left, g.y += baseline;

        // A fresh ARGB32 surface starts fully transparent, and only the glyphs are painted on it.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, CANVAS, CANVAS);
        cairo_t* cr = cairo_create(surface);
        cairo_set_font_face(cr, cairoFace_);
        cairo_set_font_size(cr, SIZE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_destroy(cr);
        std::string png;
        // Appends each chunk cairo hands over to the string given as closure; it never reports an
        // error.
        auto write = [](void* closure, const unsigned char* data, unsigned length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, &png);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) return fail("The emoji picture couldn’t be written.");
        return png;
    }

private:
    static constexpr int SIZE = 80, CANVAS = 96;
    static constexpr double CENTRE_X = 48, CENTRE_Y = 52;
    FT_Face face_ = nullptr;
    hb_font_t* hbFont_ = nullptr;
    cairo_font_face_t* cairoFace_ = nullptr;
};

std::optional<std::string> installedMonoFont() {
    auto dir = render::assetsDir();
    if (!dir) return std::nullopt;
    return readFile(*dir + "/" + std::string(render::EMOJI_FONT_FILE));
}

}  // namespace

Result<EmojiIndex> loadEmojiIndex(std::string_view assetsDir) {
    EmojiIndex index;
    // Files merge in order: a key in a later file replaces the earlier one, and entries whose
    // value is not a string are skipped.
    for (std::string_view name : EMOJI_INDEX_FILES) {
        auto bytes = readFile(std::string(assetsDir) + "/" + std::string(name));
        if (!bytes) return fail(std::string(UNAVAILABLE));
        // Parsed without exceptions: malformed text gives a value that is not an object and fails
        // like a missing file.
        Json part = Json::parse(*bytes, nullptr, false);
        if (!part.is_object()) return fail(std::string(UNAVAILABLE));
        for (auto& [key, value] : part.items())
            if (value.is_string()) index.insert_or_assign(key, value.get<std::string>());
    }
    // Files that parse but hold no picture still count as unavailable.
    if (index.empty()) return fail(std::string(UNAVAILABLE));
    return index;
}

Result<std::shared_ptr<const EmojiIndex>> emojiPack() {
    static std::mutex lock;
    static std::shared_ptr<const EmojiIndex> loaded;
    // Held through the whole load, so concurrent first callers wait and the files are read once
    // between them.
    std::lock_guard<std::mutex> guard(lock);
    if (loaded) return loaded;
    auto dir = render::assetsDir();
    if (!dir) return fail(std::string(UNAVAILABLE));
    auto index = loadEmojiIndex(*dir);
    if (!index) return fail(index.error());
    loaded = std::make_shared<const EmojiIndex>(std::move(*index));
    return loaded;
}

std::string emojiPNG(const EmojiIndex& index, std::string_view key) {
    const std::string* encoded = emojiPicture(index, key);
    if (!encoded) return {};
    // Decoded bytes that don't begin as a PNG give an empty string, the same as a missing entry.
    std::string bytes = base64Decode(*encoded);
    return isPNG(bytes) ? bytes : std::string();
}

Result<std::string> monoEmojiPNG(std::string_view emoji, std::string_view fontBytes) {
    MonoFont font(fontBytes);
    return font.draw(emoji);
}

Result<std::string> monoEmojiPNG(std::string_view emoji) {
    auto bytes = installedMonoFont();
    if (!bytes) return fail("The black-and-white emoji font is missing from this installation of Orvelle.");
    return monoEmojiPNG(emoji, *bytes);
}

std::map<std::string, std::string> printEmojiWith(const Json& model, std::string_view mode, const EmojiIndex* index) {
    // Each emoji once, by key, with the text it was found as (the black and
    // white pictures are drawn from the text).
    std::map<std::string, std::string> found;
    // emplace keeps the first text seen for a key, in eachString's depth-first order; later
    // spellings of the same key are ignored.
    auto scan = [&](const std::string& s) {
        for (const EmojiMatch& m : findEmoji(s)) found.emplace(m.key, s.substr(m.start, m.length));
    };
    // Only these two members of the model are searched; strings elsewhere in it never add
    // pictures.
    for (const char* part : {"elements", "notes"})
        if (auto it = model.find(part); it != model.end()) eachString(*it, scan);

    std::map<std::string, std::string> out;
    // With no emoji nothing more is read, not even the monochrome font.
    if (found.empty()) return out;
    if (mode == "mono") {
        auto bytes = installedMonoFont();
        if (!bytes) return out;
        // One font serves every emoji of the book; an emoji whose drawing fails is skipped and
        // stays text.
        MonoFont font(*bytes);
        for (const auto& [key, emoji] : found)
            if (auto png = font.draw(emoji)) out.emplace(key, "data:image/png;base64," + base64Encode(*png));
        return out;
    }
    // Any mode but "mono" uses the colour index; without an index the result is empty.
    if (!index) return out;
    for (const auto& [key, emoji] : found)
        if (const std::string* encoded = emojiPicture(*index, key))
            out.emplace(key, "data:image/png;base64," + *encoded);
    return out;
}

Result<std::map<std::string, std::string>> printEmoji(const Json& model, std::string_view mode) {
    // Monochrome needs no index, so the colour pack is never loaded for it.
    if (mode == "mono") return printEmojiWith(model, mode, nullptr);
    // No emoji: no need for the index at all.
    bool any = false;
    for (const char* part : {"elements", "notes"})
        if (auto it = model.find(part); it != model.end() && !any)
            eachString(*it, [&](const std::string& s) { any = any || !findEmoji(s).empty(); });
    if (!any) return std::map<std::string, std::string>{};
    // Loaded only for a model that has emoji; a load failure is passed to the caller.
    auto pack = emojiPack();
    if (!pack) return fail(pack.error());
    return printEmojiWith(model, mode, pack->get());
}

}  // namespace orvelle::print
