// Painting the cover with cairo: the template's guides and the designed full
// cover, on an image surface for PNG and on a PDF surface for print. The
// painter works in inches (the surface is scaled once), so the same drawing
// serves the small preview, the 300 dpi picture and the PDF, where pictures
// keep their own pixels (a JPEG goes in as it is) and text is embedded fonts.
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "core/base/base64.h"
#include "core/base/picture_size.h"
#include "core/model/util.h"
#include "core/print/cover.h"
#include "core/print/cairo_face.h"
#include "core/print/cover_paint.h"
#include "core/print/pdf_images.h"
#include "core/print/settings.h"
#include "core/print/shaping_faces.h"
#include "core/render/fonts.h"

namespace orvelle::print {

using json::Json;
using model::str;

namespace {

constexpr double PI = 3.14159265358979323846;

// ---- pictures ----

struct SurfaceFree {
    // Lets a Surface own a cairo surface, so each early return in paintCover destroys it.
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// The number of colour components a JPEG's frame declares; 0 when the bytes
// hold no frame header.
int jpegComponents(std::string_view b) {
    // Anything shorter than four bytes or not opening with the JPEG start-of-image marker FF D8
    // counts as having no frame, so the caller treats it as not CMYK.
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8) return 0;
    std::size_t i = 2;
    // Keeping i + 9 inside the bytes makes the component-count byte of a frame header readable
    // before the segment is examined.
    while (i + 9 < b.size()) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) return 0;
        unsigned marker = static_cast<unsigned char>(b[i + 1]);
        // A run of 0xFF fill bytes before a marker is skipped one byte at a time.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // The big-endian segment length counts its own two bytes but not the two marker bytes,
        // hence the 2 + length step below.
        std::size_t length = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
        // SOF markers are C0 to CF, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning), which share that range without being frames.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // The frame header is marker (2), length (2), precision (1), height (2), width (2), then
        // the component count at offset 9: 1 for grey, 3 for YCbCr, 4 for CMYK.
        if (frame) return static_cast<unsigned char>(b[i + 9]);
        // For example, an APP0 segment at i = 2 with length 16 moves i to 20, the next marker.
        i += 2 + length;
    }
    return 0;
}

}  // namespace

// A data address must be base64, with ";base64" before the comma. Any other source is taken as the
// picture's raw bytes. Checks run in order: known type, not CMYK, not too large, then decode, so a
// refused picture is never decoded.
Result<CoverPicture> loadCoverPicture(std::string_view source, std::string_view what) {
    std::string name(what);
    std::string bytes;
    if (source.starts_with("data:")) {
        auto comma = source.find(',');
        if (comma == std::string_view::npos || source.substr(0, comma).find(";base64") == std::string_view::npos)
            return fail("The " + name + " couldn’t be read. Choose it again, as a JPEG or PNG.");
        bytes = base64Decode(source.substr(comma + 1));
    } else {
        bytes = std::string(source);
    }
    std::string type = pictureType(bytes);
    if (type.empty()) return fail("The " + name + " couldn’t be read. Choose it again, as a JPEG or PNG.");
    if (type == "image/jpeg" && jpegComponents(bytes) == 4)
        return fail("The " + name +
                    " is in CMYK colours, which the printer takes only in RGB: save it as an RGB JPEG or PNG and "
                    "choose it again.");
    // The size check comes before decoding so an oversized picture is refused without its pixels
    // ever being allocated.
    if (pictureTooLarge(bytes)) return fail("The " + name + " is too large to use.");
    auto pixels = decodePicture(bytes);
    if (!pixels || pixels->width <= 0 || pixels->height <= 0)
        return fail("The " + name + " couldn’t be read. Choose it again, as a JPEG or PNG.");
    CoverPicture out;
    out.width = pixels->width;
    out.height = pixels->height;
    // cairo reports a surface it cannot create through its status, not a null pointer. That
    // failure is told to the author as a size problem.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width, out.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return fail("The " + name + " is too large to use.");
    }
    fillSurface(surface, *pixels);
    // The PDF takes an RGB or grey JPEG as it is: never resampled, no second loss.
    if (type == "image/jpeg") {
        // The JPEG bytes move to the heap and cairo owns them: the capture-less lambda frees them
        // when the surface is destroyed, so they live exactly as long as the surface.
        auto* copy = new std::string(std::move(bytes));
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
                                    copy->size(), [](void* d) { delete static_cast<std::string*>(d); }, copy);
    }
    // Copies of a CoverPicture share this one surface, which is destroyed with the last copy.
    out.surface = std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
    return out;
}

// ---- the painter ----

CoverPainter::CoverPainter(cairo_t* cr, FaceSet& faces, const Json& book, const Json& style)
    : cr_(cr), faces_(faces), book_(book), style_(style) {}

// Entries can be null, because font() caches a failed wrap too; only real faces are destroyed.
CoverPainter::~CoverPainter() {
    for (auto& [key, face] : cairoFaces_)
        if (face) cairo_font_face_destroy(face);
}

// Accepts "#rgb", "rgb", "#rrggbb" or "rrggbb"; "#abc" becomes "aabbcc", so red is 170/255. Any
// other text leaves r, g and b at 0 and paints black at the given alpha.
void CoverPainter::colour(std::string_view hex, double alpha) {
    std::string h(hex);
    if (!h.empty() && h[0] == '#') h.erase(0, 1);
    if (h.size() == 3) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
    double r = 0, g = 0, b = 0;
    if (h.size() == 6 && h.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        r = std::stoi(h.substr(0, 2), nullptr, 16) / 255.0;
        g = std::stoi(h.substr(2, 2), nullptr, 16) / 255.0;
        b = std::stoi(h.substr(4, 2), nullptr, 16) / 255.0;
    }
    cairo_set_source_rgba(cr_, r, g, b, alpha);
}

// Starting a new path keeps any leftover path or current point from joining the rectangle before
// the caller fills or strokes it.
void CoverPainter::rect(double x, double y, double w, double h) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, w, h);
}

// "head", "body" and the empty key take the style's stacks, and any other key is looked up as a
// font id. An empty stack gives eb-garamond. With the template's empty style, "head" therefore
// resolves to eb-garamond.
std::string CoverPainter::familyOf(std::string_view key) {
    std::string stack;
    if (key == "head") stack = str(style_, "head");
    else if (key == "body" || key.empty()) stack = str(style_, "body");
    else if (auto entry = render::fontById(key)) stack = entry->stack;
    std::string family = stack.empty() ? std::string("eb-garamond") : render::famOf(stack);
    // "sans" is forced to manrope whatever the lookup found.
    if (key == "sans") family = "manrope";
    // An added font is known to the face set by its id alone.
    else if (stack.empty() && key != "head" && key != "body" && !key.empty()) family = std::string(key);
    if (!faces_.loadFamily(family)) {
        // The fallback family is always there; a face it can't give is
        // caught where the font is set.
        family = std::string(FALLBACK);
        (void)faces_.loadFamily(family);
    }
    return family;
}

// Returns false when no face can be had, and callers then skip that text. The cairo face for each
// face key is made once per painter and kept in cairoFaces_.
bool CoverPainter::font(std::string_view key, bool bold, bool italic, double size) {
    std::string family = familyOf(key);
    const Face* face = faces_.face(family, bold, italic);
    if (!face || !face->font) return false;
    auto found = cairoFaces_.find(face->key);
    // A failed wrap is cached as null too, so it is not retried for every string.
    if (found == cairoFaces_.end()) found = cairoFaces_.emplace(face->key, cairoFontFace(face->font)).first;
    if (!found->second) return false;
    cairo_set_font_face(cr_, found->second);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, size, size);
    // An italic the family lacks is its regular drawn slanted.
    if (face->faux) m.xy = -0.2 * size;
    cairo_set_font_matrix(cr_, &m);
    return true;
}

// The pen advance, not the ink extent, so centring follows where the text would end, spaces
// included.
double CoverPainter::width(std::string_view text) {
    cairo_text_extents_t e;
    std::string t(text);
    cairo_text_extents(cr_, t.c_str(), &e);
    return e.x_advance;
}

// cairo_show_text leaves a current point; clearing the path stops the next rect or line from
// starting from it.
void CoverPainter::text(double x, double y, std::string_view text) {
    std::string t(text);
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, t.c_str());
    cairo_new_path(cr_);
}

// Text 2 in wide centred on 5 starts at 4.
void CoverPainter::centred(double cx, double y, std::string_view t) { text(cx - width(t) / 2, y, t); }

// After the scale, the rectangle is in picture pixels, so the fill covers exactly w × h. PAD
// extends the edge pixels so filtering at the border does not fade into transparency.
void CoverPainter::picture(const CoverPicture& pic, double x, double y, double w, double h) {
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, w / pic.width, h / pic.height);
    cairo_set_source_surface(cr_, pic.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr_, 0, 0, pic.width, pic.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

// ---- writing surfaces ----

namespace {

// Write callback for cairo's PNG and PDF streams; the closure is the output string, and appending
// never reports failure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// cairo writes only a media box; printers read the trim and bleed boxes. The
// boxes go into the page dictionary and every cross-reference offset after
// them moves by what was inserted. False when the file is not laid out as
// expected (then no half-mended file leaves here).
bool addPageBoxes(std::string& pdf, const std::string& boxes) {
    // Exactly one MediaBox is required, that is a one-page file, so the insertion point is
    // unambiguous.
    std::size_t media = pdf.find("/MediaBox [");
    if (media == std::string::npos || pdf.find("/MediaBox [", media + 1) != std::string::npos) return false;
    std::size_t close = pdf.find(']', media);
    if (close == std::string::npos) return false;
    const std::size_t at = close + 1;
    pdf.insert(at, boxes);
    const std::size_t delta = boxes.size();
    // The last startxref must lie after the insertion, or its number could not be trusted to be
    // the one cairo wrote.
    std::size_t start = pdf.rfind("startxref");
    if (start == std::string::npos || start < at) return false;
    std::size_t digits = pdf.find_first_of("0123456789", start + 9);
    if (digits == std::string::npos) return false;
    std::size_t digitsEnd = pdf.find_first_not_of("0123456789", digits);
    std::size_t xref = std::stoull(pdf.substr(digits, digitsEnd - digits));
    if (xref >= at) xref += delta;
    pdf.replace(digits, digitsEnd - digits, std::to_string(xref));
    // Once moved, the offset must land on the "xref" keyword, which checks that the file really
    // uses a classic table.
    if (pdf.compare(xref, 4, "xref") != 0) return false;
    std::size_t pos = pdf.find('\n', xref) + 1;
    while (pos < pdf.size() && pdf.compare(pos, 7, "trailer") != 0) {
        std::size_t lineEnd = pdf.find('\n', pos);
        if (lineEnd == std::string::npos) return false;
        unsigned long first = 0, count = 0;
        // Each subsection opens with "first count", followed by count fixed 20-byte entries: a
        // 10-digit offset, space, 5-digit generation, space, type, two-byte line end.
        if (std::sscanf(pdf.c_str() + pos, "%lu %lu", &first, &count) != 2) return false;
        pos = lineEnd + 1;
        for (unsigned long k = 0; k < count; ++k, pos += 20) {
            if (pos + 20 > pdf.size()) return false;
            // The byte at 17 is the entry type; free entries ('f') hold no offset to move.
            if (pdf[pos + 17] != 'n') continue;
            std::size_t offset = std::stoull(pdf.substr(pos, 10));
            // Only objects after the insertion move. An object at 1500, with 80 bytes inserted at
            // 1200, becomes 0000001580.
            if (offset >= at) {
                char entry[11];
                std::snprintf(entry, sizeof entry, "%010zu", offset + delta);
                pdf.replace(pos, 10, entry);
            }
        }
    }
    // True only when the trailer was reached inside the file.
    return pos < pdf.size();
}

// Inches to PDF points with three decimals; 0.125 gives "9.000".
std::string pts(double inches) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", inches * 72);
    return text;
}

}  // namespace

// The painter draws in inches on either surface. The short failure texts here are replaced by
// callers with sentences for the author.
Result<std::string> paintCover(const CoverGeometry& g, CoverFormat format, double dpi, bool boxes,
                               const std::function<bool(cairo_t*)>& paint) {
    std::string out;
    if (format == CoverFormat::Png) {
        // For example, 12.5 × 9.25 in at 300 dpi gives 3750 × 2775 px; over 32767 on a side is
        // refused, beyond cairo's image limit.
        int wPx = static_cast<int>(std::lround(g.w * dpi)), hPx = static_cast<int>(std::lround(g.h * dpi));
        if (wPx <= 0 || hPx <= 0 || wPx > 32767 || hPx > 32767) return fail("too large");
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, wPx, hPx));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("no surface");
        cairo_t* cr = cairo_create(surface.get());
        // Scaling by the rounded pixel count rather than dpi makes the drawing fill the picture
        // exactly despite rounding.
        cairo_scale(cr, wPx / g.w, hPx / g.h);
        bool painted = paint(cr);
        // The context's status is read before it is destroyed, since destroying it loses the
        // status.
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        if (!painted || status != CAIRO_STATUS_SUCCESS) return fail("painting failed");
        cairo_surface_flush(surface.get());
        if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &out) != CAIRO_STATUS_SUCCESS)
            return fail("png failed");
        return out;
    }
    // PDF page size is in points, 72 to the inch.
    Surface surface(cairo_pdf_surface_create_for_stream(appendBytes, &out, g.w * 72, g.h * 72));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("no surface");
    // A classic cross-reference table, which the boxes are written into.
    cairo_pdf_surface_restrict_to_version(surface.get(), CAIRO_PDF_VERSION_1_4);
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, 72, 72);
    bool painted = paint(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes the whole file into out through appendBytes. Write errors surface in the
    // surface status, which is therefore checked after finish.
    cairo_surface_finish(surface.get());
    if (!painted || status != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return fail("painting failed");
    // The surface is destroyed before out is edited, so cairo can append nothing after the boxes
    // go in.
    surface.reset();
    if (boxes) {
        // TrimBox is the page inset by E on every side; BleedBox is the whole page. With w 12.5, h
        // 9.25 and E 0.125 this gives TrimBox [ 9 9 891 657 ].
        std::string add = " /TrimBox [ " + pts(g.E) + " " + pts(g.E) + " " + pts(g.w - g.E) + " " + pts(g.h - g.E) +
                          " ] /BleedBox [ 0 0 " + pts(g.w) + " " + pts(g.h) + " ]";
        if (!addPageBoxes(out, add)) return fail("boxes failed");
    }
    return out;
}

// ---- the template ----

namespace {

// A length in inches as text, passed through round3 and then formatNumber.
std::string lenText(double inches) { return json::formatNumber(round3(inches)); }

// Layers are painted in step order, each over the ones before, so the red tint that covers
// everything is left visible only where later steps paint nothing.
void drawTemplate(CoverPainter& p, const CoverGeometry& g, const CoverPicture* cover) {
    cairo_t* cr = p.cr();
    const double sx = g.sx(), ex = g.ex();
    // 1. White ground, and in the dialog the ebook cover over the front and
    // its bleed; 2. the bleed or wrap tinted red.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (cover) {
        // The front region includes its bleed: from 0 to the spine start in a right-to-left book,
        // else from the spine end to the right edge.
        double rx = g.rtl ? 0 : ex, rw = g.rtl ? sx : g.w - ex;
        // The larger scale makes the picture cover the region, centred and cropped by the clip. A
        // 1600 × 2400 picture on a 6.25 × 9.25 region scales to 6.25 × 9.375, overhanging 0.0625
        // above and below.
        double scale = std::max(rw / cover->width, g.h / cover->height);
        double w = cover->width * scale, h = cover->height * scale;
        cairo_save(cr);
        p.rect(rx, 0, rw, g.h);
        cairo_clip(cr);
        // Drawing into a group lets the whole picture be laid down at 90% opacity in one pass.
        cairo_push_group(cr);
        p.picture(*cover, rx + (rw - w) / 2, (g.h - h) / 2, w, h);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.9);
        cairo_restore(cr);
    }
    p.colour("#e85d4a", 0.12);
    p.rect(0, 0, g.w, g.h);
    cairo_fill(cr);
    // 3. The trim, white (only the back and spine over a shown cover), dashed.
    cairo_set_source_rgb(cr, 1, 1, 1);
    // With a shown cover, only back and spine are whitened, so the front picture stays under the
    // tint. The trim rectangle is then set as a path just for the dashed stroke.
    if (cover) {
        p.rect(g.backX(), g.E, g.pw, g.ph);
        cairo_fill(cr);
        p.rect(sx, g.E, g.spine, g.ph);
        cairo_fill(cr);
        p.rect(g.E, g.E, g.w - 2 * g.E, g.h - 2 * g.E);
    } else {
        p.rect(g.E, g.E, g.w - 2 * g.E, g.h - 2 * g.E);
        cairo_fill_preserve(cr);
    }
    // Dash and line lengths are in inches because of the scale: 0.06 on, 0.04 off, and a 0.012 in
    // line, about 3.6 px at 300 dpi.
    double dash[] = {0.06, 0.04};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 0.012);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    // Clearing the dash keeps later strokes solid.
    cairo_set_dash(cr, nullptr, 0, 0);
    // 4. Hinges of a hardcover.
    if (g.hard) {
        p.colour("#7b5cc2", 0.07);
        // The hinge bands sit either side of the spine: one ends at the spine start, the other
        // begins at its end.
        p.rect(sx - g.hinge, 0, g.hinge, g.h);
        cairo_fill(cr);
        p.rect(ex, 0, g.hinge, g.h);
        cairo_fill(cr);
    }
    // 5. The spine and its folds.
    p.colour("#7b5cc2", 0.14);
    p.rect(sx, 0, g.spine, g.h);
    cairo_fill(cr);
    p.colour("#7b5cc2");
    cairo_set_line_width(cr, 0.012);
    for (double x : {sx, ex}) {
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, g.h);
        cairo_stroke(cr);
    }
    // 6. Safe areas of both panels, clear of the hinge on the spine side.
    p.colour("#2f7fd0");
    for (double px : {g.backX(), g.frontX()}) {
        // A panel whose right edge reaches the spine start has the spine on its right; 1e-9
        // absorbs floating-point error. That side gives up the hinge width.
        bool spineOnRight = px + g.pw <= sx + 1e-9;
        double x0 = px + COVER_SAFE + (spineOnRight ? 0 : g.hinge);
        double x1 = px + g.pw - COVER_SAFE - (spineOnRight ? g.hinge : 0);
        p.rect(x0, g.E + COVER_SAFE, x1 - x0, g.ph - 2 * COVER_SAFE);
        cairo_stroke(cr);
    }
    // 7. Where spine text may go.
    if (g.spineText) {
        cairo_set_dash(cr, dash, 2, 0);
        // The spine text box keeps SPINE_FOLD_CLEAR from each fold and the safe margin from top
        // and bottom.
        p.rect(sx + SPINE_FOLD_CLEAR, g.E + COVER_SAFE, g.spine - 2 * SPINE_FOLD_CLEAR, g.ph - 2 * COVER_SAFE);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    // 8. The barcode area.
    double bx = barcodeLeft(g), by = barcodeTop(g);
    p.colour("#f2c94c", 0.55);
    p.rect(bx, by, BARCODE_W, BARCODE_H);
    cairo_fill_preserve(cr);
    p.colour("#c9a227");
    cairo_stroke(cr);
    p.colour("#5c4a10");
    // Offsets are inches below the box top; when the font cannot be set, the label is skipped.
    if (p.font("sans", true, false, 0.16)) p.centred(bx + BARCODE_W / 2, by + 0.55, "Barcode area");
    if (p.font("sans", false, false, 0.11)) p.centred(bx + BARCODE_W / 2, by + 0.78, "2 × 1.2 in, leave clear");
    // 9. Panel labels.
    p.colour("#333333");
    double mid = g.E + g.ph / 2;
    for (bool back : {true, false}) {
        // Over a shown cover, the front label is left off so it does not sit on the picture.
        if (!back && cover) continue;
        double cx = (back ? g.backX() : g.frontX()) + g.pw / 2;
        if (p.font("sans", true, false, 0.34)) p.centred(cx, mid, back ? "BACK COVER" : "FRONT COVER");
        if (p.font("sans", false, false, 0.16)) p.centred(cx, mid + 0.32, lenText(g.pw) + " × " + lenText(g.ph) + " in");
    }
    // The spine label appears only on a spine wider than 0.18 in, at 0.14 in or half the spine,
    // whichever is smaller. The quarter turn makes the text run top to bottom.
    if (g.spine > 0.18 && p.font("sans", true, false, std::min(0.14, g.spine * 0.5))) {
        cairo_save(cr);
        cairo_translate(cr, sx + g.spine / 2, g.h / 2);
        cairo_rotate(cr, PI / 2);
        p.centred(0, 0.05, "SPINE " + lenText(g.spine) + " in");
        cairo_restore(cr);
    }
    // 10. The caption along the top.
    std::string caption = std::string(g.hard ? "Hardcover" : "Paperback") + " · full cover " + lenText(g.w) + " × " +
                          lenText(g.h) + " in · " + (g.hard ? "wrap" : "bleed") + " " + lenText(g.E) +
                          " in (red) · trim (dashed) · safe area (blue) · spine (purple)" +
                          (g.hard ? " · hinges (light purple)" : "");
    p.colour("#333333");
    // The caption sits in the top bleed strip, at most 0.1 in or 0.6 of the bleed. If it is wider
    // than the cover less 0.3 in, it shrinks in proportion, e.g. by 12.2/14 for 14 in of text on a
    // 12.5 in cover.
    double size = std::min(0.1, g.E * 0.6);
    if (p.font("sans", false, false, size)) {
        double wide = p.width(caption);
        if (wide > g.w - 0.3) p.font("sans", false, false, size * (g.w - 0.3) / wide);
        p.centred(g.w / 2, g.E * 0.5 + size * 0.35, caption);
    }
}

}  // namespace

// The template needs no book or style, so the painter gets empty objects and only the "sans" key
// is used. Boxes are always added to the PDF.
Result<CoverOutput> coverTemplate(const CoverGeometry& g, CoverFormat format, FaceSet& faces, double dpi,
                                  std::string_view shownCover) {
    const Json none = Json::object();
    // A cover that can't be read is simply not shown behind the guides.
    std::optional<CoverPicture> cover;
    // An unreadable picture simply leaves cover empty; its failure sentence is dropped.
    if (!shownCover.empty())
        if (auto pic = loadCoverPicture(shownCover, "front picture")) cover = *pic;
    // The lambda always reports success, so a failure can only come from cairo's status or from
    // writing the file.
    auto bytes = paintCover(g, format, dpi, true, [&](cairo_t* cr) {
        CoverPainter painter(cr, faces, none, none);
        drawTemplate(painter, g, cover ? &*cover : nullptr);
        return true;
    });
    if (!bytes)
        return fail(format == CoverFormat::Pdf ? "The PDF template couldn’t be made. Try the PNG template."
                                               : "The template couldn’t be made. Try again, or restart Orvelle.");
    CoverOutput out;
    out.bytes = std::move(*bytes);
    if (format == CoverFormat::Png) {
        // The same rounding as in paintCover, so the reported size matches the PNG's pixels.
        out.widthPx = static_cast<int>(std::lround(g.w * dpi));
        out.heightPx = static_cast<int>(std::lround(g.h * dpi));
    }
    return out;
}

}  // namespace orvelle::print
