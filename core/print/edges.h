// Printed page edges: a picture or a colour on the fore-edge (and a colour on
// the top and bottom) of a closed paperback, made with an ordinary
// print-on-demand interior. Every page gets, in its outer bleed, a thin strip
// of the picture that belongs to its leaf; stacked, the leaves show the
// picture again. The print model carries the settings as `edges`
// (edgesRecord in print_model.cpp); the pictures are prepared before layout
// and the strips placed once every page exists.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/engine.h"

namespace orvelle::print {

// One page's paper thickness in inches: "white" (the default), "cream" or
// "color".
double edgePaperThickness(std::string_view paper);

// The size of the closed edge (`edgeGeometry`): pages = the book's page count
// rounded, at least 24 (200 before any layout); thickness = pages × the
// paper's thickness; height and width = the trim's, in inches.
struct EdgeGeometry {
    int pages = 200;
    double thickness = 0, height = 0, width = 0;
    std::string paper = "white";
};
EdgeGeometry edgeGeometry(const json::Json& book, const json::Json& style);

// "Edge picture size for a designer: 0.676 × 9.000 in (203 × 2700 px), for
// 300 pages on white paper."
std::string edgeSizeNote(const EdgeGeometry& g);

inline constexpr const char* UNREADABLE_EDGE_PICTURE = "That picture couldn’t be read. Try a JPEG or PNG.";

// A picture the author chose for an edge, as the book keeps it: at most 3000
// pixels tall and 4000 wide, on white, a JPEG data address.
Result<std::string> pickEdgePicture(std::string_view bytes);

// The slice of an edge picture one page shows: picture `src` ('A' or 'B')
// between the fractions u0 < u1 of its width.
struct EdgeSlice {
    char src = 'A';
    double u0 = 0, u1 = 1;
};

// What the leaf arithmetic needs from the edges record.
struct EdgePlan {
    std::string mode = "single";  // single, dual, split, series
    bool hasB = false;            // picture B was given and could be read
    int splitLeaf = -1;           // first leaf of the second book (split), else -1
    int part = 1, of = 1;         // series: this book's number and the series length
};

// The slice of page `page` (0-based) in a book of `pages` pages. Both pages
// of a leaf show the same slice; the first leaf shows the right-hand end of
// the picture, so the stack reads left to right from the back cover.
EdgeSlice edgeSlice(const EdgePlan& plan, int page, int pages);

// Prepares "edge:A" and "edge:B" for the layout: cropped, centred, to the
// edge's proportions unless the fit is "stretch", at most 2400 pixels tall,
// on white, grey for a black-and-white interior. A picture that cannot be
// decoded is left out. Edges always make the book bleed.
void prepareEdges(const json::Json& model, PrintResources& resources);

// Lays the strips into every page, on top of its content (before the
// running heads, which keep inside the trim anyway).
void placeEdges(Engine& engine);

}  // namespace orvelle::print
