// The print PDF, written by our own writer from pages of drawing operations.
// With a bleed b every page is (W + b) × (H + 2b) points: the bleed lies on
// the outer side, the top and the bottom, never at the spine, and the trim
// and bleed boxes say where the trim is; without bleed pages are exactly the
// trim size. Every operation is drawn in its own saved graphics state so no
// colour or width leaks into the next, and consecutive text shares one text
// object.
#pragma once
#include <functional>
#include <string>

#include "core/base/result.h"
#include "core/print/page_ops.h"
#include "core/print/shaping_faces.h"

namespace orvelle::print {

struct PdfOptions {
    double bleed = 0;          // points; 0 without bleed
    std::string title;         // "Untitled" when empty
    std::string author;
    std::string language;      // the catalogue's /Lang when set
    // Pages written so far and the total; called at most every 120 ms and
    // once at the end.
    std::function<void(int done, int total)> progress;
};

// Fails with "missing " + the face key for text in a face the set does not
// hold, and with the picture sentence for a content picture that cannot be
// decoded; a missing picture, and a background or edge picture that cannot be
// decoded, is left out.
Result<std::string> writePdf(const PrintLayout& layout, const FaceSet& faces, const PdfOptions& options);

}  // namespace orvelle::print
