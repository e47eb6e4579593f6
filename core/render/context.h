// The render context: what one rendering of a whole book carries from element
// to element. One context serves the whole book, so a list that continues its
// numbering picks up after the last ordered list of an earlier element, and a
// chapter rendered alone still knows its number.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvelle::render {

// How a drop capital's glyphs sit in their box, in em: the ink overhang left
// of the opening mark (or of the letter when there is no mark), the letter's
// overhang on the right and its descent, and the font's ascent and descent.
struct CapInk {
    double left = 0;
    double right = 0;
    double letterDescent = 0;
    double fontAscent = 0;
    double fontDescent = 0;
};
// The ink of a capital in the style's capital font, or nothing when the font
// is not measured (the capital is then drawn without optical fitting).
using CapInkLookup =
    std::function<std::optional<CapInk>(const json::Json& style, std::string_view mark, std::string_view letter)>;

struct RenderContext {
    // The ordered-list numbering run: the last number given so far (0 at the
    // start of a book). See listStart.
    long listRun = 0;

    // The book being rendered (never owned) and its resolved style.
    const json::Json* book = nullptr;
    json::Json style = json::Json::object();
    // The book's `opts` (opener, align, hyphenate, epubCover, kindleCover).
    json::Json opts = json::Json::object();
    // The scene-break ornament picture's address, and the style's ornament
    // drawn as SVG (a data address) for headings when there is no picture.
    std::string ornament;
    std::string styleOrnament;
    // Maps a picture's data address to the address written in the markup;
    // empty means the same address.
    std::function<std::string(const std::string&)> img;
    // The store platform ("kindle", "kobo" ...) or empty for none.
    std::string platform;
    bool ebook = false;
    bool preview = false;
    // Full-page heading pictures are pages of their own (EPUB) rather than
    // figures before the heading.
    bool picturePagesApart = false;
    // The note numbering (noteIndex), computed once per rendering.
    json::Json noteIdx = json::Json::object();
    // The number of every element (numbering), by index.
    std::vector<long> numbers;
    // Optical fitting of drop capitals; empty draws them unfitted.
    CapInkLookup capInk;
    // An element's blocks (toBlocks of its markup) when several renderings
    // of one book share them; empty parses them each time.
    std::function<const json::Json&(const std::string& html)> blocksOf;
};

// The blocks of an element's markup, through the context's shared ones.
json::Json elementBlocks(const RenderContext& context, const json::Json& element);

}  // namespace orvelle::render
