/*
 * Loads a font file into HarfBuzz objects and turns UTF-8 text into glyph runs and widths for the
 * typesetter. FontFace::load moves the bytes into an Impl, builds a blob, face and font over them
 * at a scale of one unit per font unit, and reads the name and bounding box. Every later call
 * works through that Impl. Shaping goes through shapeBuffer, with either the fixed plain feature
 * list or one built by setFeatures. The caches for widths, book-shaped runs, kerning and small
 * capitals share the Impl's one mutex, which is released while text is shaped.
 */
#include "core/print/shaping.h"

#include <hb-ot.h>
#include <hb.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/base/text.h"

namespace orvelle::print {

namespace {

// Everything that could swap or merge glyphs is off: the typesetter measures
// word by word and must see the very glyphs the writers put on the page.
const hb_feature_t PLAIN_FEATURES[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('r', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('r', 'v', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// Book shaping: the plain features with kerning and the standard
// ligatures on, and small capitals when asked. Contextual and discretionary
// forms stay off: a word's glyphs do not depend on its neighbours.
std::vector<hb_feature_t> setFeatures(unsigned features) {
    std::vector<hb_feature_t> out(std::begin(PLAIN_FEATURES), std::end(PLAIN_FEATURES));
    // Starting from the plain list keeps every feature the flags do not ask for explicitly off.
    // SET_KERNING flips only liga and kern to 1, so clig, dlig, calt, rlig and rvrn stay off.
    for (hb_feature_t& f : out)
        if ((f.tag == HB_TAG('l', 'i', 'g', 'a') || f.tag == HB_TAG('k', 'e', 'r', 'n')) && (features & SET_KERNING))
            f.value = 1;
    // The plain list has no smcp entry, so it is appended. With features 3 the result holds eight
    // entries.
    if (features & SET_SMALL_CAPS)
        out.push_back({HB_TAG('s', 'm', 'c', 'p'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    return out;
}

// OpenType tables are big-endian, so the first byte is the high one.
std::uint16_t readU16(const char* p) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

// A PDF name may not hold spaces or delimiters; fonts without a usable
// PostScript name get one made from their family.
std::string cleanName(std::string_view name) {
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Keeps printable ASCII from 33 to 126 that is not a PDF delimiter or #, so spaces and
        // every byte of non-ASCII UTF-8 are dropped. For example, "EB Garamond" becomes
        // "EBGaramond".
        if (u > 32 && u < 127 && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos) out += c;
    }
    return out;
}

std::string nameEntry(hb_face_t* face, hb_ot_name_id_t id) {
    char buffer[128];
    unsigned size = sizeof buffer;
    // The size goes in as the buffer's capacity and comes back as the byte count written. A font
    // with no such record gives an empty string, which load treats like an unusable name.
    if (hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, buffer) == 0) return "";
    return std::string(buffer, size);
}

}  // namespace

struct FontFace::Impl {
    // The blob reads this string's buffer in place, so the string must not change while the Impl
    // lives.
    std::string bytes;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    unsigned upem = 1000;
    std::string psName;
    // xMin, yMin, xMax and yMax from the head table; all zero when that table is too short.
    std::array<std::int16_t, 4> bbox{};
    mutable std::mutex mutex;
    mutable std::unordered_map<std::string, std::int64_t> widths;
    // Keyed by the left character in the high 32 bits and the right character in the low 32 bits;
    // the values are in em.
    mutable std::unordered_map<std::uint64_t, double> kerns;
    mutable int smallCaps = -1;  // unknown until asked
    // Book-shaped runs by features and text: every line drawn with even
    // spacing asks for its words' glyphs again.
    mutable std::unordered_map<std::string, ShapedRun> setRuns;

    // Destroyed in reverse order of creation, since the font refers to the face and the face to
    // the blob.
    ~Impl() {
        if (font) hb_font_destroy(font);
        if (face) hb_face_destroy(face);
        if (blob) hb_blob_destroy(blob);
    }

    hb_buffer_t* shapeBuffer(std::string_view text, const hb_feature_t* features, unsigned count) const {
        hb_buffer_t* buffer = hb_buffer_create();
        // Clusters come out as byte offsets into text. The caller owns the returned buffer and
        // must destroy it.
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, features, count);
        return buffer;
    }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::~FontFace() = default;

Result<std::shared_ptr<const FontFace>> FontFace::load(std::string bytes) {
    auto impl = std::make_unique<Impl>();
    // The bytes go into the Impl before the blob exists because the blob points at them. With
    // READONLY mode and no destroy callback, HarfBuzz neither copies nor frees them.
    impl->bytes = std::move(bytes);
    impl->blob = hb_blob_create(impl->bytes.data(), static_cast<unsigned>(impl->bytes.size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr);
    impl->face = hb_face_create(impl->blob, 0);
    // Returning here destroys the Impl, which frees the face and blob already made.
    if (hb_face_get_glyph_count(impl->face) == 0) return fail("That font couldn’t be read.");
    impl->upem = hb_face_get_upem(impl->face);
    impl->font = hb_font_create(impl->face);
    hb_ot_font_set_funcs(impl->font);
    // A scale equal to upem makes advances and offsets come back in font units, which callers
    // divide by upem.
    hb_font_set_scale(impl->font, static_cast<int>(impl->upem), static_cast<int>(impl->upem));

    impl->psName = cleanName(nameEntry(impl->face, HB_OT_NAME_ID_POSTSCRIPT_NAME));
    if (impl->psName.empty()) impl->psName = cleanName(nameEntry(impl->face, HB_OT_NAME_ID_FONT_FAMILY));
    if (impl->psName.empty()) impl->psName = "Font";

    hb_blob_t* head = hb_face_reference_table(impl->face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned length = 0;
    const char* data = hb_blob_get_data(head, &length);
    // The box is four signed 16-bit values from byte 36, so byte 43 is the last one read.
    if (length >= 44) {
        for (int i = 0; i < 4; ++i) impl->bbox[i] = static_cast<std::int16_t>(readU16(data + 36 + 2 * i));
    }
    hb_blob_destroy(head);
    return std::shared_ptr<const FontFace>(new FontFace(std::move(impl)));
}

const std::string& FontFace::bytes() const { return impl_->bytes; }
unsigned FontFace::unitsPerEm() const { return impl_->upem; }
bool FontFace::isCff() const { return impl_->bytes.compare(0, 4, "OTTO") == 0; }
const std::string& FontFace::postScriptName() const { return impl_->psName; }
std::array<std::int16_t, 4> FontFace::boundingBox() const { return impl_->bbox; }

bool FontFace::covers(char32_t c) const {
    hb_codepoint_t glyph = 0;
    // Glyph 0 is .notdef, so a character mapped to it counts as uncovered.
    return hb_font_get_nominal_glyph(impl_->font, c, &glyph) && glyph != 0;
}

double FontFace::ascent() const {
    hb_font_extents_t extents{};
    hb_font_get_h_extents(impl_->font, &extents);
    return static_cast<double>(extents.ascender) / impl_->upem;
}

double FontFace::descent() const {
    hb_font_extents_t extents{};
    hb_font_get_h_extents(impl_->font, &extents);
    // HarfBuzz gives the descender as negative; negated, -250 in a 1000-unit font gives 0.25.
    return -static_cast<double>(extents.descender) / impl_->upem;
}

double FontFace::capHeight() const {
    hb_position_t cap = 0;
    if (hb_ot_metrics_get_position(impl_->font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && cap > 0)
        return static_cast<double>(cap) / impl_->upem;
    // Used when the font gives no positive cap height; an ascent of 0.9 gives 0.63.
    return 0.7 * ascent();
}

std::int32_t FontFace::glyphAdvance(std::uint32_t glyph) const { return hb_font_get_glyph_h_advance(impl_->font, glyph); }

ShapedRun FontFace::shape(std::string_view text) const { return shapeUncached(text, 0); }

ShapedRun FontFace::shapeSet(std::string_view text, unsigned features) const {
    // Plain and empty shaping skip the cache, so only book-shaped runs are stored.
    if (features == 0 || text.empty()) return shapeUncached(text, features);
    // The flags, 1 to 3 for the defined ones, lead the key, so the same text shaped with other
    // features gets its own entry.
    std::string key(1, static_cast<char>(features));
    key.append(text);
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->setRuns.find(key);
        if (found != impl_->setRuns.end()) return found->second;
    }
    // The lock is dropped while shaping, so two threads may shape the same text; emplace keeps the
    // first entry.
    ShapedRun run = shapeUncached(text, features);
    std::lock_guard lock(impl_->mutex);
    impl_->setRuns.emplace(std::move(key), run);
    return run;
}

ShapedRun FontFace::shapeUncached(std::string_view text, unsigned features) const {
    ShapedRun run;
    if (text.empty()) return run;
    hb_buffer_t* buffer = nullptr;
    if (features == 0) {
        buffer = impl_->shapeBuffer(text, PLAIN_FEATURES, std::size(PLAIN_FEATURES));
    } else {
        std::vector<hb_feature_t> on = setFeatures(features);
        buffer = impl_->shapeBuffer(text, on.data(), static_cast<unsigned>(on.size()));
    }
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    run.glyphs.reserve(count);
    // Each glyph keeps its cluster, and run.advance sums x_advance in 64 bits.
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph glyph{infos[i].codepoint, positions[i].x_advance, positions[i].x_offset, positions[i].y_offset,
                          infos[i].cluster};
        run.advance += glyph.advance;
        run.glyphs.push_back(glyph);
    }
    hb_buffer_destroy(buffer);
    return run;
}

double FontFace::measure(std::string_view text, double size) const { return measureSet(text, size, 0); }

double FontFace::measureSet(std::string_view text, double size, unsigned features) const {
    // Widths of book-shaped text are kept apart from the plain ones by a
    // leading control character no text has.
    std::string key;
    if (features != 0) key.push_back(static_cast<char>(features));
    key.append(text);
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->widths.find(key);
        // Widths are kept in font units and scaled on each read, so one entry serves every size:
        // 500 units in a 1000-unit font at 12 pt give 6 pt.
        if (found != impl_->widths.end()) return static_cast<double>(found->second) * size / impl_->upem;
    }
    std::int64_t units = shapeSet(text, features).advance;
    std::lock_guard lock(impl_->mutex);
    impl_->widths.emplace(std::move(key), units);
    return static_cast<double>(units) * size / impl_->upem;
}

bool FontFace::hasSmallCaps() const {
    std::lock_guard lock(impl_->mutex);
    // Decided once under the mutex; afterwards the value stays 0 or 1.
    if (impl_->smallCaps < 0) {
        impl_->smallCaps = 0;
        hb_tag_t tags[64];
        unsigned start = 0;
        for (;;) {
            unsigned count = std::size(tags);
            hb_ot_layout_table_get_feature_tags(impl_->face, HB_OT_TAG_GSUB, start, &count, tags);
            for (unsigned i = 0; i < count; ++i)
                if (tags[i] == HB_TAG('s', 'm', 'c', 'p')) impl_->smallCaps = 1;
            // count comes back as the number of tags written. A batch under 64 means the list has
            // ended; finding smcp also stops the loop.
            if (count < std::size(tags) || impl_->smallCaps == 1) break;
            start += count;
        }
    }
    return impl_->smallCaps == 1;
}

double FontFace::kerning(char32_t left, char32_t right) const {
    std::uint64_t key = (static_cast<std::uint64_t>(left) << 32) | right;
    {
        std::lock_guard lock(impl_->mutex);
        auto found = impl_->kerns.find(key);
        if (found != impl_->kerns.end()) return found->second;
    }
    std::string pair;
    text::appendUtf8(pair, left);
    text::appendUtf8(pair, right);
    // Shaped with kerning on; the first glyph's advance beyond its own width is
    // the pair's kerning.
    hb_buffer_t* buffer = impl_->shapeBuffer(pair, PLAIN_FEATURES, std::size(PLAIN_FEATURES) - 1);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    double value = 0;
    if (count >= 2) {
        // The first glyph's shaped advance minus its nominal one is the kerning: 480 against 520
        // in a 1000-unit font gives -0.04 em. Fewer than two glyphs give 0.
        value = static_cast<double>(positions[0].x_advance - glyphAdvance(infos[0].codepoint)) / impl_->upem;
    }
    hb_buffer_destroy(buffer);
    std::lock_guard lock(impl_->mutex);
    impl_->kerns.emplace(key, value);
    return value;
}

}  // namespace orvelle::print
