// The print model: the one record the typesetter reads. It is built from the
// book, its print settings and geometry, its resolved style and the element
// content, so the typesetter never reads the book itself. Fonts in it are
// always family ids of the font library or the added-font store, never file
// names or paths, because the book they come from may be a stranger's file.
#pragma once
#include <string>

#include "core/base/json.h"
#include "core/print/geometry.h"

namespace orvelle::print {

// The CSS font stack of the book's print body font: the book's chosen
// `fonts.printBody` when that id is in the font library, else the style's body.
std::string printBodyStack(const json::Json& book, const json::Json& style);
// What the geometry needs of the body font (family, x-height, accessible).
BodyFont bodyFontOf(const json::Json& book, const json::Json& style);
// The geometry of the book's print settings with its style.
Geometry bookGeometry(const json::Json& book, const json::Json& style);

// The whole print model for a book and its resolved style (currentStyle).
json::Json printModel(const json::Json& book, const json::Json& style);

// `beginOn` of each printed element by book index ("right", "left",
// "either"); elements that do not print get "".
std::vector<std::string> beginSides(const json::Json& book, const json::Json& style);

// A paragraph's printed HTML: links unwrapped to their text.
std::string unwrapLinks(std::string_view html);
// Whether a paragraph's plain text is an attribution line (a leading em
// dash, en dash, or one or two hyphens and white space).
bool isAttribution(std::string_view plainText);

// The print PDF job's texts: "Print edition (5 × 8 in)", the file name
// "<slug>-Print<stamp>.pdf", and the progress lines.
std::string printJobLabel(const json::Json& book);
std::string printFileName(const json::Json& book, std::string_view stamp = "");
std::string printWritingNote(int page, int pages);

}  // namespace orvelle::print
