// The cover's painter, shared by the template and the full cover: a cairo
// context in inches, the book's fonts by role or library id, and pictures
// read for the cover (CMYK refused, JPEG bytes kept for the PDF).
#pragma once
#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/cover.h"

namespace orvelle::print {

class FaceSet;

struct CoverPicture {
    int width = 0, height = 0;
    std::shared_ptr<cairo_surface_t> surface;
};

// A picture from a data address (or its bytes). `what` names it in the
// sentence: "The front picture couldn’t be read. …", or the CMYK sentence.
Result<CoverPicture> loadCoverPicture(std::string_view source, std::string_view what);

class CoverPainter {
public:
    CoverPainter(cairo_t* cr, FaceSet& faces, const json::Json& book, const json::Json& style);
    ~CoverPainter();
    CoverPainter(const CoverPainter&) = delete;
    CoverPainter& operator=(const CoverPainter&) = delete;

    cairo_t* cr() const { return cr_; }
    void colour(std::string_view hex, double alpha = 1);
    void rect(double x, double y, double w, double h);
    // Sets the font: `key` is "head" or "body" (the book's style), "sans", or
    // a font-library id; size in inches. False when no face could be had.
    bool font(std::string_view key, bool bold, bool italic, double size);
    double width(std::string_view text);
    void text(double x, double y, std::string_view text);
    void centred(double cx, double y, std::string_view text);
    void picture(const CoverPicture& picture, double x, double y, double w, double h);

private:
    std::string familyOf(std::string_view key);

    cairo_t* cr_;
    FaceSet& faces_;
    const json::Json& book_;
    const json::Json& style_;
    std::map<std::string, cairo_font_face_t*> cairoFaces_;
};

// Paints the whole cover on a PNG surface at `dpi` or on one PDF page of the
// cover's size (with trim and bleed boxes when `boxes`), and gives the file.
Result<std::string> paintCover(const CoverGeometry& g, CoverFormat format, double dpi, bool boxes,
                               const std::function<bool(cairo_t*)>& paint);

}  // namespace orvelle::print
