// A picture of one page of drawing operations, painted with cairo from the
// same glyphs (glyph ids and advances from the same shaping) and the same
// pictures the PDF writer embeds, so the preview shows what will print.
#pragma once
#include <string>

#include "core/base/result.h"
#include "core/print/page_ops.h"
#include "core/print/shaping_faces.h"

namespace orvelle::print {

struct PagePictureOptions {
    double scale = 1;    // pixels per point
    // Points of bleed to show around the trim: the picture is then
    // (W + bleed) × (H + 2 × bleed) with the bleed on the outer side, the top
    // and the bottom, as the PDF's page. 0 shows the trim alone.
    double bleed = 0;
};

// Paints page `index` of the layout and gives it as a PNG file. Text in a
// face the set does not hold is drawn in a plain serif; a picture that is
// missing or cannot be decoded is left out. Fails with "There is no page N."
// for an index outside the layout.
Result<std::string> pagePicture(const PrintLayout& layout, int index, const FaceSet& faces,
                                const PagePictureOptions& options = {});

}  // namespace orvelle::print
