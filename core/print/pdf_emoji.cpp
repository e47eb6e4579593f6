/*
 * Finds emoji sequences in UTF-8 text and builds the hexadecimal keys that name their pictures.
 * findEmoji steps through the text and, at each code point, asks matchAt for the sequence starting
 * there. It keeps the match only when matchAt reports a mark; otherwise it moves on by one code
 * point. emojiKey turns a match into its key, and emojiPicture looks that key up in a picture
 * index, retrying with withoutSkinTone when the exact key is absent. Character classes come from
 * ICU's Unicode properties.
 */
#include "core/print/pdf_emoji.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "core/base/text.h"

namespace orvelle::print {

namespace {

constexpr char32_t VS16 = 0xFE0F;
constexpr char32_t ZWJ = 0x200D;
constexpr char32_t KEYCAP = 0x20E3;
constexpr char32_t CANCEL_TAG = 0xE007F;

bool regional(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool tag(char32_t c) { return c >= 0xE0020 && c <= 0xE007E; }
bool pictographic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC); }
bool presentation(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION); }

// Cheap to copy, so matchAt can look ahead on a copy and commit by assigning it back.
struct Cursor {
    std::string_view text;
    std::size_t pos;
    // The code point at pos without moving; 0 at the end.
    char32_t peek() const {
        // None of the classes tested below contains 0, so every loop stops at the end of the text.
        if (pos >= text.size()) return 0;
        std::size_t p = pos;
        return text::nextCodePoint(text, p);
    }
    char32_t take() { return text::nextCodePoint(text, pos); }
};

// Length in bytes of the emoji sequence starting at `start`, 0 when none
// starts there; `marked` tells whether it holds an emoji mark.
std::size_t matchAt(std::string_view text, std::size_t start, bool& marked) {
    Cursor c{text, start};
    char32_t first = c.take();
    marked = false;
    // A lone regional indicator is no match; a pair is always marked.
    if (regional(first)) {
        if (!regional(c.peek())) return 0;
        c.take();
        marked = true;
        return c.pos - start;
    }
    // A bare "7" returns 0. "7" with U+FE0F, with U+20E3, or with both in that order is a match.
    if ((first >= '0' && first <= '9') || first == '#' || first == '*') {
        if (c.peek() == VS16) {
            c.take();
            marked = true;
        }
        if (c.peek() == KEYCAP) {
            c.take();
            marked = true;
        }
        return marked ? c.pos - start : 0;
    }
    // Each element may take one U+FE0F or one skin tone. For 1f64b 1f3fd 200d 2640: 1f64b marks
    // the match, the tone is taken, the joiner is followed by pictographic 2640, the loop moves
    // there, and it ends with no further joiner.
    if (!pictographic(first)) return 0;
    char32_t current = first;
    while (true) {
        marked = marked || presentation(current);
        char32_t next = c.peek();
        if (next == VS16 || skinTone(next)) {
            c.take();
            marked = true;
        }
        if (c.peek() != ZWJ) break;
        // A joiner counts only when more of the same follows it.
        Cursor after{text, c.pos};
        after.take();
        char32_t joined = after.peek();
        if (!joined || !pictographic(joined)) break;
        marked = true;
        c = after;
        current = c.take();
    }
    // Tag characters join the match only when the run ends in the cancel tag; otherwise the match
    // ends before them.
    if (tag(c.peek())) {
        Cursor tags = c;
        while (tag(tags.peek())) tags.take();
        if (tags.peek() == CANCEL_TAG) {
            tags.take();
            c = tags;
            marked = true;
        }
    }
    return c.pos - start;
}

}  // namespace

std::vector<EmojiMatch> findEmoji(std::string_view text) {
    std::vector<EmojiMatch> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool marked = false;
        std::size_t length = matchAt(text, pos, marked);
        if (length > 0 && marked) {
            out.push_back({pos, length, emojiKey(text.substr(pos, length))});
            pos += length;
        } else {
            text::nextCodePoint(text, pos);
        }
    }
    return out;
}

// U+FE0F is dropped so that text and emoji-presentation forms share one key. "%x" gives lower case
// without leading zeros: "#", U+FE0F, U+20E3 becomes "23-20e3".
std::string emojiKey(std::string_view emoji) {
    std::string key;
    std::size_t pos = 0;
    char hex[16];
    while (pos < emoji.size()) {
        char32_t c = text::nextCodePoint(emoji, pos);
        if (c == VS16) continue;
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
        if (!key.empty()) key += '-';
        key += hex;
    }
    return key;
}

std::string withoutSkinTone(std::string_view key) {
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    while (true) {
        std::size_t dash = key.find('-', pos);
        std::string_view part = key.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
        // Matches exactly the parts "1f3fb" to "1f3ff": "1f64b-1f3fd-200d-2640" becomes
        // "1f64b-200d-2640".
        bool tone = part.size() == 5 && part.substr(0, 4) == "1f3f" && part[4] >= 'b' && part[4] <= 'f';
        // A tone is taken out with the "-" before it; a key that is only a
        // tone has none and stays.
        if (first || !tone) {
            if (!first) out += '-';
            out += part;
        }
        first = false;
        if (dash == std::string_view::npos) break;
        pos = dash + 1;
    }
    return out;
}

// The std::less<> comparator lets the first lookup take the string_view without building a string.
const std::string* emojiPicture(const std::map<std::string, std::string, std::less<>>& index, std::string_view key) {
    auto found = index.find(key);
    if (found != index.end()) return &found->second;
    found = index.find(withoutSkinTone(key));
    return found == index.end() ? nullptr : &found->second;
}

}  // namespace orvelle::print
