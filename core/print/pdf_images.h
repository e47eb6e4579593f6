// Pictures for print, decoded and encoded with libvips: the pixels the
// preview paints, the image data the PDF embeds (a JPEG passed through as it
// is, anything else as Flate-compressed samples with its transparency in a
// soft mask), and the preparation of a picture before layout (size caps,
// grey, white ground or kept transparency). A picture that cannot be decoded
// gives "That picture couldn’t be read."
#pragma once
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/print/page_ops.h"

namespace orvelle::print {

inline constexpr const char* UNREADABLE_PICTURE = "That picture couldn’t be read.";

Result<Pixels> decodePicture(std::string_view bytes);

// What the PDF writer embeds for one picture.
struct PdfImage {
    int width = 0, height = 0;
    int channels = 3;
    bool jpeg = false;     // `data` is the JPEG file itself (DCTDecode)
    std::string data;      // else raw samples, compressed by the writer
    std::string alpha;     // raw soft-mask samples, empty when opaque
};

Result<PdfImage> pdfImage(std::string_view bytes);

// Prepares a picture for layout: its natural size (300 × 100 when it reports
// none), scaled up to minWidth when narrower and down to 3600 pixels wide
// when wider; grey as 0.299 R + 0.587 G + 0.114 B when asked; a transparent
// request (and an SVG) stays a PNG with its alpha, anything else goes on
// white as a JPEG of quality 90.
Result<Picture> rasterize(std::string_view bytes, bool grey, int minWidth, bool keepTransparency);

}  // namespace orvelle::print
