// Scene-break ornaments drawn for print by our own hand. The built-in
// ornaments are small drawings (paths, circles, rectangles, lines, polygons,
// flat fills and strokes), and drawing them with cairo at the printed size
// gives crisp edges where a picture library renders them at their tiny
// natural size and enlarges the result. It also spares a book whose only
// picture is its ornament from starting the picture library at all.
#pragma once
#include <optional>
#include <string_view>

#include "core/print/page_ops.h"

namespace orvelle::print {

// The drawing at least `minWidth` pixels wide (its own width when wider), on
// transparency, grey (0.299 R + 0.587 G + 0.114 B) when asked: the picture
// with its decoded pixels, which the PDF and the page pictures use as they
// are. Nothing for a drawing that uses anything beyond that small language
// (groups, transforms, styles, text, gradients, other pictures…): such a
// drawing goes to the picture library.
std::optional<Picture> drawOrnament(std::string_view svg, int minWidth, bool grey);
// The same at `scale` times the drawing's own size.
std::optional<Picture> drawOrnamentScaled(std::string_view svg, double scale, bool grey);

}  // namespace orvelle::print
