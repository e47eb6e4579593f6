// The book stylesheet: one generator turns a resolved style (styles.h) and the
// book's options into the CSS that dresses the reader markup, for the EPUB
// (no scope, with the store platform), the live ebook preview (scoped to its
// container) and the small previews of the style gallery (scoped to a class
// of their own). The rules come in a fixed order with fixed values, because
// many reading systems honour only part of CSS and the look must not depend
// on which part.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/render/fonts.h"

namespace orvelle::render {

// What a scoped preview shows it on.
struct PreviewTarget {
    bool kindleDevice = false;  // the preview device is a Kindle
    bool pages = false;         // the preview is paged (title page fills a page)
};

// Where body sizing and drop capitals take their font measurements from: the
// installed metric tables, or tables given here ({FONT_XHEIGHT, FONT_CAPS} by
// font id, as the metrics file holds them), so that a stylesheet can be
// reproduced without the font assets.
struct FontMeasures {
    const json::Json* tables = nullptr;
    // The x-height of the font a stack names; nothing when unknown.
    std::optional<double> xHeight(std::string_view stack) const;
    // Ascent, descent and cap height; the library's defaults when unknown.
    CapMetrics caps(std::string_view stack) const;
};

// buildCSS: the stylesheet. `opts` is the book's `opts` (align, hyphenate);
// `scope` a selector or empty; `platform` a platform id or empty.
std::string buildCSS(const json::Json& style, const json::Json& opts, std::string_view scope = {},
                     std::string_view platform = {}, PreviewTarget preview = {}, const FontMeasures& measures = {});

// A CSS rule writer that applies the scope to every selector.
using SelectorFn = std::function<std::string(std::string_view selectors)>;
// The selector list scoped: each selector prefixed with the scope and a space.
std::string scopeSelectors(std::string_view selectors, std::string_view scope);

// bodyScale: the body size factor that gives every body font about the
// x-height of a classic book face.
double bodyScale(const json::Json& style, const FontMeasures& measures = {});
// The same rule on a known x-height (0 for unknown).
double bodyScaleFor(double xHeight, double bodySize);

// Ascent, descent and cap height of a font in em, as the drop capital rules
// use them.
struct DropFace {
    double ascent = 0;
    double descent = 0;
    double capHeight = 0;
};
// The declarations of a drop capital `lines` lines tall: font-size,
// line-height and margin, from the body face B, the capital's face D, the
// line height L and the size factor k.
struct DropCapBox {
    double fontSize = 0;    // em of the body size
    double lineHeight = 0;  // multiple of the capital's size
    double marginTop = 0;   // em of the capital's size
};
DropCapBox dropCapBox(int lines, double lineHeight, const DropFace& body, const DropFace& drop, double scale);
// dropCapCSS: the drop capital rules of a style at a line height.
std::string dropCapCSS(const json::Json& style, double lineHeight, const SelectorFn& sel,
                       const FontMeasures& measures = {});

// The rules of the photograph frame, the message bubbles and the captions.
std::string photoFrameCSS(const json::Json& style, const SelectorFn& sel);
std::string textsCSS(const json::Json& style, const SelectorFn& sel);
std::string captionCSS(const json::Json& style, const SelectorFn& sel);

// The pieces of a title page line's rule: its letters (`none`, `smallcaps`,
// `upper`) with the line's letter spacing, and its look (`normal`, `italic`,
// `bold`, `bolditalic`, `auto`) at a base size times a size factor.
std::string letters(std::string_view value, std::string_view spacing);
std::string lineLook(std::string_view look, double base, double sizeFactor);

}  // namespace orvelle::render
