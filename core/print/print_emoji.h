// Emoji pictures: the colour set (72 × 72 PNGs in two JSON index files made
// from Debian's colour emoji font, merged into one index) and black-and-white
// pictures drawn from the monochrome emoji font. The print engine sets each
// emoji of the book as a picture; ebooks for readers without emoji of their
// own carry the colour pictures.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::print {

// Emoji key → the PNG in base 64, as the index files hold it.
using EmojiIndex = std::map<std::string, std::string, std::less<>>;

// The index files within the assets folder.
inline constexpr std::string_view EMOJI_INDEX_FILES[] = {"print/emoji/noto-color-emoji-72-1.json",
                                                         "print/emoji/noto-color-emoji-72-2.json"};

// The index files under `assetsDir`, merged. Fails with "emoji pictures
// unavailable" when a file is missing or is not an index.
Result<EmojiIndex> loadEmojiIndex(std::string_view assetsDir);

// The merged colour index of the installed assets, loaded once per process.
// A failed load is not kept, so the next request tries again.
Result<std::shared_ptr<const EmojiIndex>> emojiPack();

// The picture bytes (PNG) of an emoji key in the index: its own picture, else
// the one without skin tones; empty when neither is there or the entry is not
// a PNG.
std::string emojiPNG(const EmojiIndex& index, std::string_view key);

// The emoji drawn in black from the monochrome emoji font (`fontBytes`, the
// file's bytes) at 80 px, centred on a transparent 96 × 96 canvas, as PNG
// bytes. U+FE0F is left out. Fails when the font can't be read or lacks a
// glyph of the emoji.
Result<std::string> monoEmojiPNG(std::string_view emoji, std::string_view fontBytes);
// The same with the installed monochrome emoji font.
Result<std::string> monoEmojiPNG(std::string_view emoji);

// The emoji the print model's elements and notes hold, each as a PNG data
// address by its key: colour pictures from the index ("color", the default)
// or black-and-white ones drawn from the monochrome font ("mono"). Emoji
// without a picture are left out (they stay text). Fails only when the colour
// index can't be loaded; the layout then goes on without emoji pictures.
Result<std::map<std::string, std::string>> printEmoji(const json::Json& model, std::string_view mode);
// printEmoji with the index given, for callers that hold one.
std::map<std::string, std::string> printEmojiWith(const json::Json& model, std::string_view mode,
                                                  const EmojiIndex* index);

}  // namespace orvelle::print
