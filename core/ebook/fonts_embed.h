// The fonts an EPUB carries: the fonts the book's style and content use, each
// cut down with HarfBuzz's subsetter to the characters the book holds.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvelle::ebook {

// The characters of the texts (pages, stylesheet, titles) after character
// references and CSS escapes are decoded, with each one's upper, lower,
// decomposed and composed forms, plus the punctuation and symbols a reader
// may draw on its own (quotes, dashes, currency ...).
std::set<std::uint32_t> ebookCodepoints(const std::vector<std::string_view>& texts);

// The OpenType features kept when nothing says which the book uses.
const std::vector<std::string>& SUBSET_FEATURES();

// The font cut down to the code points with the features; nothing when the
// subsetter fails, the result isn't a font, isn't smaller, or the font's
// licence forbids subsetting (fsType bit 8).
std::optional<std::string> subsetFont(std::string_view bytes, const std::set<std::uint32_t>& codepoints,
                                      const std::vector<std::string>& features);

// The library font ids the book needs in its ebook, each once: the style's
// body, heading, drop capital and number faces, the faces of code blocks and
// text messages when the book has them, OpenDyslexic for the dyslexic style,
// and every font the book chose by role. `pagesText` is every page's markup.
std::vector<std::string> ebookFontIds(const json::Json& book, const json::Json& style, std::string_view pagesText);

}  // namespace orvelle::ebook
