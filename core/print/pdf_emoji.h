// Emoji in print: finding the emoji of a text as the typesetter sets them
// (each becomes a picture of its own) and the keys that name their pictures:
// the code points without U+FE0F, in lower-case hexadecimal without leading
// zeros, joined by "-" ("1f64b-1f3fd-200d-2640", "23-20e3", "1f1e6-1f1e8").
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::print {

struct EmojiMatch {
    std::size_t start = 0;   // byte offset in the text
    std::size_t length = 0;  // bytes
    std::string key;
};

// Every true emoji of the text, in order: a regional-indicator pair; a digit,
// "#" or "*" with U+FE0F and/or U+20E3; a pictographic character with an
// optional U+FE0F or skin-tone modifier, joined by U+200D to more of the
// same, with optional tag characters ending in U+E007F. A match counts only
// when it holds something that makes it an emoji rather than a plain
// character (an emoji-presentation character, U+FE0F, U+200D, a modifier,
// U+20E3, a regional indicator or U+E007F): "©" and "7" stay text.
std::vector<EmojiMatch> findEmoji(std::string_view text);

std::string emojiKey(std::string_view emoji);

// The key with every skin-tone part ("-1f3fb" … "-1f3ff") taken out.
std::string withoutSkinTone(std::string_view key);

// The picture of an emoji key in an index: its own, else the one without
// its skin tones; null when neither is there.
const std::string* emojiPicture(const std::map<std::string, std::string, std::less<>>& index, std::string_view key);

}  // namespace orvelle::print
