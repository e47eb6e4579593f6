/*
 * Picks what of an ebook's fonts to embed. ebookCodepoints gathers the characters the pages use,
 * written plainly or escaped, widened by case and normalisation forms and a fixed set of ranges.
 * subsetFont uses HarfBuzz to cut one font file down to those characters and a list of layout
 * features. ebookFontIds chooses the library fonts a book needs from its style, its font settings
 * and a plain scan of the markup. subsetFont returns nothing when the font has no glyphs, forbids
 * subsetting, fails to subset, or yields a result that is not smaller or lacks an accepted
 * signature.
 */
#include "core/ebook/fonts_embed.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/text.h"
#include "core/model/util.h"
#include "core/render/fonts.h"

namespace orvelle::ebook {

namespace {

// A whole book's pages pass through here: inserting each character into the
// set one by one was the slow part, so ASCII is ticked off in a table and the
// rest collected, sorted and inserted once each.
void addCodepoints(std::string_view utf8, std::set<std::uint32_t>& out) {
    // An ASCII byte is a whole code point, so a 128-entry table records it without decoding; "aéa"
    // marks 'a' once and only é goes to other.
    std::array<bool, 0x80> ascii{};
    std::vector<std::uint32_t> other;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        if (byte < 0x80) {
            ascii[byte] = true;
            ++pos;
        } else {
            // This branch does not advance pos, so nextCodePoint must move it past the whole
            // sequence or the loop never ends.
            other.push_back(text::nextCodePoint(utf8, pos));
        }
    }
    for (std::uint32_t cp = 0; cp < ascii.size(); ++cp)
        if (ascii[cp]) out.insert(cp);
    std::sort(other.begin(), other.end());
    other.erase(std::unique(other.begin(), other.end()), other.end());
    out.insert(other.begin(), other.end());
}

// Rejects zero, surrogates and values above the Unicode maximum, so a bad escape adds nothing.
bool validCodepoint(unsigned long cp) { return cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Numeric character references (&#x41; &#65;) and CSS escapes (\41 ).
void addEscaped(std::string_view s, std::set<std::uint32_t>& out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The closing ';' is neither required nor consumed; the digits are scanned again
        // afterwards as plain text, which only re-adds ASCII.
        if (s[i] == '&' && i + 2 < s.size() && s[i + 1] == '#') {
            bool hex = s[i + 2] == 'x' || s[i + 2] == 'X';
            std::size_t k = i + (hex ? 3 : 2);
            unsigned long cp = 0;
            std::size_t digits = 0;
            // At most eight digits are read, which keeps cp small; "&#x41;" gives 0x41 and "&#65;"
            // gives 65.
            while (k < s.size() && digits < 8 && (hex ? hexValue(s[k]) >= 0 : (s[k] >= '0' && s[k] <= '9'))) {
                cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(hex ? hexValue(s[k]) : s[k] - '0');
                ++k, ++digits;
            }
            if (digits && validCodepoint(cp)) out.insert(static_cast<std::uint32_t>(cp));
        } else if (s[i] == '\\' && i + 1 < s.size() && hexValue(s[i + 1]) >= 0) {
            // k starts after the backslash and stops once k - i passes 6, so at most six hex
            // digits are read: "\41 " gives 0x41.
            std::size_t k = i + 1;
            unsigned long cp = 0;
            while (k < s.size() && k - i <= 6 && hexValue(s[k]) >= 0) cp = cp * 16 + hexValue(s[k++]);
            if (validCodepoint(cp)) out.insert(static_cast<std::uint32_t>(cp));
        }
    }
}

struct Range {
    std::uint32_t from, to;
};
// Inclusive ranges added to every result, whatever the text holds.
constexpr Range ALWAYS[] = {{0x20, 0x7E},     {0xA0, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},
                            {0x152, 0x153},   {0x160, 0x161},   {0x178, 0x178},   {0x17D, 0x17E},
                            {0x192, 0x192},   {0x2C6, 0x2C6},   {0x2DC, 0x2DC},   {0x2000, 0x2027},
                            {0x2030, 0x203A}, {0x2044, 0x2044}, {0x20AC, 0x20AC}, {0x2116, 0x2116},
                            {0x2122, 0x2122}, {0x2212, 0x2212}, {0x25CC, 0x25CC}, {0xFB00, 0xFB06}};

// Each wrapper releases one HarfBuzz reference when it leaves scope, so every early return in
// subsetFont frees what it made.
struct Blob {
    hb_blob_t* p;
    ~Blob() { hb_blob_destroy(p); }
};
struct Face {
    hb_face_t* p;
    ~Face() { hb_face_destroy(p); }
};
struct Input {
    hb_subset_input_t* p;
    ~Input() {
        if (p) hb_subset_input_destroy(p);
    }
};

// fsType bit 8: the font's licence allows no subsetting.
bool noSubsetting(hb_face_t* face) {
    Blob os2{hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'))};
    unsigned length = 0;
    const char* data = hb_blob_get_data(os2.p, &length);
    if (!data || length < 10) return false;
    // fsType is the big-endian field at offset 8 of the OS/2 table; bytes 0x01 0x00 give 0x0100,
    // so subsetting is refused. A missing or short table counts as allowed.
    unsigned fsType = (static_cast<unsigned char>(data[8]) << 8) | static_cast<unsigned char>(data[9]);
    return (fsType & 0x0100) != 0;
}

}  // namespace

std::set<std::uint32_t> ebookCodepoints(const std::vector<std::string_view>& texts) {
    std::set<std::uint32_t> found;
    for (std::string_view t : texts) {
        addCodepoints(t, found);
        addEscaped(t, found);
    }
    // Forms are read from found but written to out, so they are not expanded again.
    std::set<std::uint32_t> out = found;
    for (std::uint32_t cp : found) {
        if (cp < 0x80) continue;  // ASCII is always in, with its case forms
        std::string one;
        text::appendUtf8(one, cp);
        // É gives é, and NFD splits é into e plus a combining accent, so the text keeps glyphs for
        // these forms.
        for (const std::string& form :
             {text::toUpper(one), text::toLower(one), text::normalizeNFD(one), text::normalizeNFC(one)})
            addCodepoints(form, out);
    }
    for (const Range& r : ALWAYS)
        for (std::uint32_t cp = r.from; cp <= r.to; ++cp) out.insert(cp);
    return out;
}

const std::vector<std::string>& SUBSET_FEATURES() {
    static const std::vector<std::string> features = {"smcp", "c2sc", "pcap", "c2pc", "unic", "titl",
                                                      "onum", "lnum", "pnum", "tnum", "zero", "sups",
                                                      "subs", "sinf", "ordn", "case", "dlig", "hlig"};
    return features;
}

std::optional<std::string> subsetFont(std::string_view bytes, const std::set<std::uint32_t>& codepoints,
                                      const std::vector<std::string>& features) {
    // The blob is read-only and has no destroy callback, so it points into bytes, which must
    // outlive the subsetting.
    Blob blob{hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                             nullptr)};
    Face face{hb_face_create(blob.p, 0)};
    if (hb_face_get_glyph_count(face.p) == 0 || noSubsetting(face.p)) return std::nullopt;
    Input input{hb_subset_input_create_or_fail()};
    if (!input.p) return std::nullopt;
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.p);
    for (std::uint32_t cp : codepoints) hb_set_add(unicodes, cp);
    hb_set_t* layout = hb_subset_input_set(input.p, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
    for (const std::string& f : features)
        if (f.size() == 4) hb_set_add(layout, HB_TAG(f[0], f[1], f[2], f[3]));
    // Every name record stays (licence, family names).
    for (auto which : {HB_SUBSET_SETS_NAME_ID, HB_SUBSET_SETS_NAME_LANG_ID}) {
        hb_set_t* set = hb_subset_input_set(input.p, which);
        // Clearing and then inverting leaves each set holding every value, so no name or language
        // id is dropped.
        hb_set_clear(set);
        hb_set_invert(set);
    }
    Face subset{hb_subset_or_fail(face.p, input.p)};
    if (!subset.p) return std::nullopt;
    Blob out{hb_face_reference_blob(subset.p)};
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.p, &length);
    // A subset that is not smaller than the input is not worth embedding.
    if (!data || length < 4 || length >= bytes.size()) return std::nullopt;
    std::string_view head(data, 4);
    // The first four bytes must match one of three accepted signatures.
    if (head != std::string_view("\x00\x01\x00\x00", 4) && head != "OTTO" && head != "true") return std::nullopt;
    return std::string(data, length);
}

// Ids come back in the order first seen, without duplicates or empty ids.
std::vector<std::string> ebookFontIds(const json::Json& book, const json::Json& style, std::string_view pagesText) {
    std::vector<std::string> ids;
    auto addId = [&](const std::string& id) {
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    auto addStack = [&](const std::string& stack) {
        if (stack.empty()) return;
        if (auto entry = render::fontOfStack(stack)) addId(entry->id);
    };
    std::string body = model::str(style, "body");
    addStack(body);
    addStack(model::str(style, "head", body));
    addStack(model::str(style, "dropFont"));
    addStack(model::str(style, "numFont"));
    // Raw substring checks with no parsing: any "<pre" or "<code" counts, and so does any class
    // attribute that starts with texts.
    bool code = pagesText.find("<pre") != std::string_view::npos || pagesText.find("<code") != std::string_view::npos;
    bool texts = pagesText.find("class=\"texts") != std::string_view::npos;
    if (code) addId("ibm-plex-mono");
    bool sans = texts;
    // Stops at the first whole "sans" token: class="note sans" matches at k = 5, but
    // class="sansserif" does not, because the next character is not a space.
    for (std::size_t at = pagesText.find("class=\""); !sans && at != std::string_view::npos;
         at = pagesText.find("class=\"", at + 7)) {
        std::size_t end = pagesText.find('"', at + 7);
        std::string_view list = pagesText.substr(at + 7, end - at - 7);
        for (std::size_t k = 0; k + 4 <= list.size(); ++k)
            if (list.substr(k, 4) == "sans" && (k == 0 || list[k - 1] == ' ') &&
                (k + 4 == list.size() || list[k + 4] == ' '))
                sans = true;
    }
    if (sans) addId("manrope");
    if (model::str(style, "id") == "dyslexic") addId("opendyslexic");
    if (book.contains("fonts") && book["fonts"].is_object())
        for (const auto& [role, id] : book["fonts"].items())
            if (id.is_string() && render::fontById(id.get<std::string>())) addId(id.get<std::string>());
    // Only fonts the library knows have files to embed.
    std::vector<std::string> known;
    // Drops ids from the style stacks or the fixed names that fontById does not know.
    for (const std::string& id : ids)
        if (render::fontById(id)) known.push_back(id);
    return known;
}

}  // namespace orvelle::ebook
