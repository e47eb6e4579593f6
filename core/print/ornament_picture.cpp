/*
 * Rasterises a narrow subset of SVG into a Picture that holds PNG bytes plus separate colour (or
 * grey) and alpha samples. draw parses the text with pugixml and accepts only an svg root carrying
 * width, height, viewBox and xmlns, whose children are flat path, circle, rect, line, polygon or
 * polyline elements painted with hex colours; anything else rejects the whole drawing. It sizes a
 * cairo image surface from the scale its caller's functor picks and maps the view box onto that
 * surface. Each child then goes through drawShape, which checks the attributes, traces the outline
 * with traceShape, tracePath and arcTo, fills and then strokes. Afterwards the premultiplied
 * surface is read back into straight samples, and the same surface is encoded as PNG. drawOrnament
 * and drawOrnamentScaled differ only in how they choose the scale.
 */
#include "core/print/ornament_picture.h"

#include <cairo.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace orvelle::print {

namespace {

// A drawing wider than this is not an ornament; the picture library takes it.
constexpr int MAX_DRAWN_WIDTH = 3600;

// Deleters so the unique_ptrs in draw release the surface and context on every early return.
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Numbers as SVG writes them: "-1.5", ".5", "1e-3", and "1.5.5" as two.
class NumberReader {
public:
    // Only a view is kept, so the text must outlive the reader; i_ is the read cursor.
    explicit NumberReader(std::string_view s) : s_(s) {}

    // Whitespace and commas are interchangeable and may repeat, so "1,2", "1 2" and "1,,2" read
    // alike.
    void skipSeparators() {
        while (i_ < s_.size() && (std::isspace(static_cast<unsigned char>(s_[i_])) || s_[i_] == ',')) ++i_;
    }
    bool atEnd() {
        skipSeparators();
        return i_ >= s_.size();
    }
    // True when the next token starts a number rather than a command letter; tracePath uses this
    // to repeat the current command implicitly.
    bool atNumber() {
        skipSeparators();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
    }
    char command() {
        skipSeparators();
        return i_ < s_.size() ? s_[i_++] : '\0';
    }
    // Reads at most one dot, so "1.5.5" yields 1.5 here and .5 on the next call. An exponent is
    // taken only when a digit follows, so in "2e" the 'e' stays unread. Infinite results such as
    // "1e999" give nullopt.
    std::optional<double> number() {
        skipSeparators();
        std::size_t start = i_;
        if (i_ < s_.size() && (s_[i_] == '-' || s_[i_] == '+')) ++i_;
        bool digits = false, dot = false;
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                digits = true;
            } else if (c == '.' && !dot) {
                dot = true;
            } else {
                break;
            }
            ++i_;
        }
        if (!digits) return std::nullopt;
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            std::size_t e = i_ + 1;
            if (e < s_.size() && (s_[e] == '-' || s_[e] == '+')) ++e;
            if (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) {
                i_ = e;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            }
        }
        // Copied because a string_view carries no terminator, and strtod would otherwise read past
        // the token.
        std::string text(s_.substr(start, i_ - start));
        double v = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(v)) return std::nullopt;
        return v;
    }
    // An arc's flags may be written without separators ("a1 1 0 013 4").
    std::optional<bool> flag() {
        skipSeparators();
        // Exactly one character is taken, so "013" gives the flags 0 and 1 and leaves 3 as the
        // next number.
        if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) return s_[i_++] == '1';
        return std::nullopt;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// An elliptical arc from the current point, as SVG gives it (end point and
// radii), drawn through its centre form.
void arcTo(cairo_t* cr, double rx, double ry, double rotationDeg, bool large, bool sweep, double x, double y) {
    double x0 = 0, y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // A zero radius, or an end point equal to the start, becomes a straight (possibly zero-length)
    // line instead of an ellipse.
    if (rx == 0 || ry == 0 || (x0 == x && y0 == y)) {
        cairo_line_to(cr, x, y);
        return;
    }
    double phi = rotationDeg * std::numbers::pi / 180;
    double c = std::cos(phi), s = std::sin(phi);
    // (x1, y1) is half the chord, rotated into the ellipse's own axes.
    double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
    double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
    // lambda > 1 means the radii cannot reach the end point, so both grow by sqrt(lambda) until
    // they just fit. Example: rx = ry = 1 from (0,0) to (4,0) gives x1 = -2 and lambda = 4, so
    // both radii become 2 and the centre lands on the chord's midpoint.
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // max guards against a tiny negative left by rounding after scaling. The sign picks one of the
    // two possible centres, taking the negative root when large equals sweep.
    double k = std::sqrt(std::max(0.0, num / den)) * (large == sweep ? -1 : 1);
    double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    double cx = c * cx1 - s * cy1 + (x0 + x) / 2, cy = s * cx1 + c * cy1 + (y0 + y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    // t1 is the start angle and dt the extent, both measured on the unit circle after the ellipse
    // is normalised.
    double t1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double dt = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // Forces dt's sign to match the sweep direction; the sign later selects cairo_arc or
    // cairo_arc_negative.
    if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
    if (sweep && dt < 0) dt += 2 * std::numbers::pi;
    // The unit circle is drawn under translate, rotate and scale, so cairo traces the ellipse. The
    // path keeps its device coordinates after restore, and cairo's connecting segment to the arc
    // start has zero length because the start is the current point.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, phi);
    cairo_scale(cr, rx, ry);
    if (dt > 0)
        cairo_arc(cr, 0, 0, 1, t1, t1 + dt);
    else
        cairo_arc_negative(cr, 0, 0, 1, t1, t1 + dt);
    cairo_restore(cr);
}

// A quadratic Bézier from the current point (cx, cy), as the cubic cairo draws.
void quadTo(cairo_t* cr, double cx, double cy, double x1, double y1, double x, double y) {
    // Degree elevation: each cubic control lies two thirds of the way from an end point towards
    // the quadratic control. Example: (0,0), control (3,3), end (6,0) gives controls (2,2) and
    // (4,2).
    cairo_curve_to(cr, cx + 2 * (x1 - cx) / 3, cy + 2 * (y1 - cy) / 3, x + 2 * (x1 - x) / 3, y + 2 * (y1 - y) / 3,
                   x, y);
}

// Path data: every SVG command, absolute and relative. False at anything
// malformed.
bool tracePath(cairo_t* cr, std::string_view d) {
    NumberReader in(d);
    double cx = 0, cy = 0;          // current point
    double sx = 0, sy = 0;          // start of the subpath
    double qx = 0, qy = 0;          // last control point, for S and T
    // The last command executed, upper-cased; it drives S/T reflection and, while still 0, the
    // moveto-first check.
    char previous = 0;
    char cmd = 0;
    while (!in.atEnd()) {
        // Numbers with no letter before them repeat cmd. Numbers before any command, or after Z,
        // are malformed.
        if (!in.atNumber()) {
            cmd = in.command();
            if (!std::strchr("MmLlHhVvCcSsQqTtAaZz", cmd)) return false;
            // Path data begins with a moveto.
            if (previous == 0 && cmd != 'M' && cmd != 'm') return false;
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            return false;
        }
        // Relativity comes from cmd on every pass, so implicit repeats keep it.
        bool rel = std::islower(static_cast<unsigned char>(cmd));
        char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        auto num = [&](double& v) {
            auto n = in.number();
            if (n) v = *n;
            return n.has_value();
        };
        // S and T take their first control point as the mirror of the last
        // one about the current point, when they follow a curve of their kind.
        auto reflect = [&](bool smooth, double& rx, double& ry) {
            // Without a preceding curve of the same kind, the control point is the current point,
            // which turns T into a straight segment.
            rx = smooth ? 2 * cx - qx : cx;
            ry = smooth ? 2 * cy - qy : cy;
        };
        double x = 0, y = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        switch (up) {
            // Z moves the current point back to the subpath start, so relative commands after it
            // count from there.
            case 'Z':
                cairo_close_path(cr);
                cx = sx;
                cy = sy;
                break;
            case 'M':
            case 'L':
            case 'T':
                if (!num(x) || !num(y)) return false;
                if (rel) x += cx, y += cy;
                if (up == 'M') {
                    cairo_move_to(cr, x, y);
                    sx = x;
                    sy = y;
                    // Pairs after a moveto are lines.
                    cmd = rel ? 'l' : 'L';
                } else if (up == 'L') {
                    cairo_line_to(cr, x, y);
                } else {
                    // The reflected control is stored in qx/qy, so a chain of T commands keeps
                    // mirroring.
                    reflect(previous == 'Q' || previous == 'T', x1, y1);
                    quadTo(cr, cx, cy, x1, y1, x, y);
                    qx = x1;
                    qy = y1;
                }
                cx = x;
                cy = y;
                break;
            case 'H':
                if (!num(x)) return false;
                // H and V leave qx/qy alone; because previous becomes H or V, a following S or T
                // is not smooth.
                cx = rel ? cx + x : x;
                cairo_line_to(cr, cx, cy);
                break;
            case 'V':
                if (!num(y)) return false;
                cy = rel ? cy + y : y;
                cairo_line_to(cr, cx, cy);
                break;
            case 'C':
            case 'S':
                if (up == 'C') {
                    if (!num(x1) || !num(y1)) return false;
                    if (rel) x1 += cx, y1 += cy;
                } else {
                    reflect(previous == 'C' || previous == 'S', x1, y1);
                }
                if (!num(x2) || !num(y2) || !num(x) || !num(y)) return false;
                // All relative offsets use the current point from before the segment, since cx and
                // cy change only afterwards.
                if (rel) x2 += cx, y2 += cy, x += cx, y += cy;
                cairo_curve_to(cr, x1, y1, x2, y2, x, y);
                // The second control is what a following S mirrors.
                qx = x2;
                qy = y2;
                cx = x;
                cy = y;
                break;
            case 'Q':
                if (!num(x1) || !num(y1) || !num(x) || !num(y)) return false;
                if (rel) x1 += cx, y1 += cy, x += cx, y += cy;
                quadTo(cr, cx, cy, x1, y1, x, y);
                qx = x1;
                qy = y1;
                cx = x;
                cy = y;
                break;
            case 'A': {
                double rx = 0, ry = 0, rotation = 0;
                if (!num(rx) || !num(ry) || !num(rotation)) return false;
                auto large = in.flag();
                auto sweep = in.flag();
                if (!large || !sweep || !num(x) || !num(y)) return false;
                if (rel) x += cx, y += cy;
                arcTo(cr, rx, ry, rotation, *large, *sweep, x, y);
                cx = x;
                cy = y;
                break;
            }
            default: return false;
        }
        previous = up;
    }
    return true;
}

// A missing attribute gives the fallback. Text that is not exactly one number gives nullopt; for
// example, "10px" reads 10 but fails the end check, so callers reject the shape.
std::optional<double> number(const pugi::xml_node& node, const char* name, double fallback) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return fallback;
    NumberReader in(a.value());
    auto v = in.number();
    if (!v || !in.atEnd()) return std::nullopt;
    return v;
}

// Channels run from 0 to 1; a default Rgb is black.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

// A paint: "none", "#rgb" or "#rrggbb"; a missing fill is black, a missing
// stroke none. False for any other paint (named colours, gradients…).
bool paint(const pugi::xml_node& node, const char* name, bool byDefault, std::optional<Rgb>& out) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) {
        // byDefault picks black (fill) or none (stroke) when the attribute is absent.
        out = byDefault ? std::optional<Rgb>(Rgb{}) : std::nullopt;
        return true;
    }
    std::string v = a.value();
    if (v == "none") {
        out.reset();
        return true;
    }
    if (v.size() != 4 && v.size() != 7) return false;
    // Checking every digit first means stoi below cannot throw.
    if (v[0] != '#' || !std::all_of(v.begin() + 1, v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    auto hex = [&](std::size_t at, std::size_t len) {
        int value = std::stoi(v.substr(at, len), nullptr, 16);
        // A shorthand digit is multiplied by 17, so "#f80" gives 255, 136 and 0 before dividing
        // down to 1, 136/255 and 0.
        return (len == 1 ? value * 17 : value) / 255.0;
    };
    if (v.size() == 4)
        out = Rgb{hex(1, 1), hex(2, 1), hex(3, 1)};
    else
        out = Rgb{hex(1, 2), hex(3, 2), hex(5, 2)};
    return true;
}

// Traces one element's outline; false for an element or attribute the small
// language has no place for.
bool traceShape(cairo_t* cr, const pugi::xml_node& node) {
    std::string_view tag = node.name();
    // A path with no d reads as empty text, which traces nothing and succeeds.
    if (tag == "path") return tracePath(cr, node.attribute("d").value());
    if (tag == "circle") {
        auto x = number(node, "cx", 0), y = number(node, "cy", 0), r = number(node, "r", 0);
        if (!x || !y || !r || *r < 0) return false;
        // A fresh subpath keeps cairo from joining any current point to the circle's start.
        cairo_new_sub_path(cr);
        cairo_arc(cr, *x, *y, *r, 0, 2 * std::numbers::pi);
        cairo_close_path(cr);
        return true;
    }
    if (tag == "rect") {
        // Rounded corners are outside the subset, so such a rect rejects the drawing.
        if (node.attribute("rx") || node.attribute("ry")) return false;
        auto x = number(node, "x", 0), y = number(node, "y", 0), w = number(node, "width", 0),
             h = number(node, "height", 0);
        if (!x || !y || !w || !h || *w < 0 || *h < 0) return false;
        cairo_rectangle(cr, *x, *y, *w, *h);
        return true;
    }
    if (tag == "line") {
        auto x1 = number(node, "x1", 0), y1 = number(node, "y1", 0), x2 = number(node, "x2", 0),
             y2 = number(node, "y2", 0);
        if (!x1 || !y1 || !x2 || !y2) return false;
        cairo_move_to(cr, *x1, *y1);
        cairo_line_to(cr, *x2, *y2);
        return true;
    }
    if (tag == "polygon" || tag == "polyline") {
        NumberReader in(node.attribute("points").value());
        bool first = true;
        while (!in.atEnd()) {
            auto x = in.number();
            auto y = in.number();
            // Points are read in pairs; an odd count fails.
            if (!x || !y) return false;
            if (first)
                cairo_move_to(cr, *x, *y);
            else
                cairo_line_to(cr, *x, *y);
            first = false;
        }
        // polyline stays open; only polygon is closed.
        if (tag == "polygon") cairo_close_path(cr);
        return true;
    }
    return false;
}

bool drawShape(cairo_t* cr, const pugi::xml_node& node) {
    // Attribute allow-list; anything else, such as transform, style, opacity or id, makes draw
    // reject the whole drawing.
    static constexpr std::string_view KNOWN[] = {"d",      "cx",     "cy",     "r",      "x",
                                                 "y",      "width",  "height", "x1",     "y1",
                                                 "x2",     "y2",     "points", "fill",   "stroke",
                                                 "stroke-width", "stroke-linecap", "stroke-linejoin", "fill-rule"};
    for (pugi::xml_attribute a : node.attributes())
        if (std::find(std::begin(KNOWN), std::end(KNOWN), std::string_view(a.name())) == std::end(KNOWN)) return false;
    // Child content is refused, which also rules out groups such as g.
    if (node.first_child()) return false;
    std::optional<Rgb> fill, stroke;
    if (!paint(node, "fill", true, fill) || !paint(node, "stroke", false, stroke)) return false;
    auto width = number(node, "stroke-width", 1);
    if (!width || *width < 0) return false;
    std::string_view cap = node.attribute("stroke-linecap").as_string("butt");
    std::string_view join = node.attribute("stroke-linejoin").as_string("miter");
    std::string_view rule = node.attribute("fill-rule").as_string("nonzero");
    if ((cap != "butt" && cap != "round" && cap != "square") || (join != "miter" && join != "round" && join != "bevel") ||
        (rule != "nonzero" && rule != "evenodd"))
        return false;

    // Clears any path left on the context before tracing this shape.
    cairo_new_path(cr);
    if (!traceShape(cr, node)) return false;
    // A line is never filled, even with the default black fill, because it encloses no area.
    if (fill && std::string_view(node.name()) != "line") {
        cairo_set_source_rgb(cr, fill->r, fill->g, fill->b);
        cairo_set_fill_rule(cr, rule == "evenodd" ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // Preserving the path lets the stroke reuse it, drawn over the fill.
        cairo_fill_preserve(cr);
    }
    // A zero width means no stroke at all.
    if (stroke && *width > 0) {
        cairo_set_source_rgb(cr, stroke->r, stroke->g, stroke->b);
        cairo_set_line_width(cr, *width);
        cairo_set_line_cap(cr, cap == "round" ? CAIRO_LINE_CAP_ROUND
                               : cap == "square" ? CAIRO_LINE_CAP_SQUARE
                                                 : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, join == "round" ? CAIRO_LINE_JOIN_ROUND
                                : join == "bevel" ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_MITER);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    // Any error cairo has recorded while drawing this shape fails the whole drawing.
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// cairo's PNG write callback; closure is the std::string receiving the bytes, and every call
// reports success.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Draws the drawing at the scale `scaleFor` picks from its own width.
template <class ScaleFor>
std::optional<Picture> draw(std::string_view svg, ScaleFor scaleFor, bool grey) {
    pugi::xml_document doc;
    if (!doc.load_buffer(svg.data(), svg.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "svg") return std::nullopt;
    // Only these four root attributes are allowed; any other (for example preserveAspectRatio)
    // rejects.
    for (pugi::xml_attribute a : root.attributes()) {
        std::string_view name = a.name();
        if (name != "xmlns" && name != "viewBox" && name != "width" && name != "height") return std::nullopt;
    }
    auto width = number(root, "width", 0), height = number(root, "height", 0);
    // The fallback of 0 fails the positivity check, so width and height are in effect required.
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    // The view box fitted into the drawing's size, centred, as SVG's default
    // preserveAspectRatio ("xMidYMid meet") places it.
    double vx = 0, vy = 0, vw = *width, vh = *height;
    if (pugi::xml_attribute box = root.attribute("viewBox")) {
        NumberReader in(box.value());
        auto a = in.number(), b = in.number(), c = in.number(), d = in.number();
        if (!a || !b || !c || !d || !in.atEnd() || *c <= 0 || *d <= 0) return std::nullopt;
        vx = *a, vy = *b, vw = *c, vh = *d;
    }
    // scaleFor sees the width in user units and returns pixels per unit.
    double scale = scaleFor(*width);
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    // Example: width 100, height 50, drawOrnament with minWidth 300 gives scale 3 and a 300×150
    // surface. Either side above MAX_DRAWN_WIDTH rejects.
    int pixelsWide = static_cast<int>(std::lround(*width * scale));
    int pixelsHigh = static_cast<int>(std::lround(*height * scale));
    if (pixelsWide <= 0 || pixelsHigh <= 0 || pixelsWide > MAX_DRAWN_WIDTH || pixelsHigh > MAX_DRAWN_WIDTH)
        return std::nullopt;

    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    // Example: viewBox 0 0 10 10 on a 300×150 surface gives fit = min(30, 15) = 15. The content is
    // 150×150, shifted 75 pixels right to centre it, and -vx, -vy moves the box's corner to that
    // offset.
    double fit = std::min(pixelsWide / vw, pixelsHigh / vh);
    cairo_translate(cr.get(), (pixelsWide - vw * fit) / 2, (pixelsHigh - vh * fit) / 2);
    cairo_scale(cr.get(), fit, fit);
    cairo_translate(cr.get(), -vx, -vy);
    // Whitespace-only text and comments are skipped; any other non-element node rejects the
    // drawing.
    for (pugi::xml_node node : root.children()) {
        if (node.type() != pugi::node_element) {
            if (node.type() == pugi::node_pcdata && std::all_of(node.value(), node.value() + std::strlen(node.value()),
                                                                [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
                continue;
            if (node.type() == pugi::node_comment) continue;
            return std::nullopt;
        }
        if (!drawShape(cr.get(), node)) return std::nullopt;
    }
    // Flush before reading the surface's memory directly.
    cairo_surface_flush(surface.get());

    // Cairo keeps colours premultiplied by their alpha; the PDF and the
    // painter take them straight, with the alpha apart.
    auto pixels = std::make_shared<Pixels>();
    pixels->width = pixelsWide;
    pixels->height = pixelsHigh;
    pixels->channels = grey ? 1 : 3;
    pixels->samples.resize(static_cast<std::size_t>(pixelsWide) * pixelsHigh * pixels->channels);
    pixels->alpha.resize(static_cast<std::size_t>(pixelsWide) * pixelsHigh);
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    bool opaque = true;
    for (int y = 0; y < pixelsHigh; ++y) {
        // Rows are addressed by stride, which may exceed width × 4. Reading each pixel as a native
        // uint32 and shifting gives a, r, g and b on any byte order.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < pixelsWide; ++x) {
            std::uint32_t argb = row[x];
            unsigned a = argb >> 24;
            // Un-premultiplies with rounding, clamped at 255; fully transparent pixels become 0.
            // Example: a 128 with stored 64 gives (16320 + 64) / 128 = 128.
            auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            unsigned r = straight((argb >> 16) & 0xFF), g = straight((argb >> 8) & 0xFF), b = straight(argb & 0xFF);
            std::size_t at = static_cast<std::size_t>(y) * pixelsWide + x;
            if (grey) {
                // Luma weights 0.299, 0.587 and 0.114 turn the straight colour into one grey
                // level.
                auto level = static_cast<unsigned>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
                pixels->samples[at] = static_cast<char>(level);
                // The encoded copy shows the same grey.
                unsigned pre = (level * a + 127) / 255;
                row[x] = (a << 24) | (pre << 16) | (pre << 8) | pre;
            } else {
                pixels->samples[at * 3] = static_cast<char>(r);
                pixels->samples[at * 3 + 1] = static_cast<char>(g);
                pixels->samples[at * 3 + 2] = static_cast<char>(b);
            }
            pixels->alpha[at] = static_cast<char>(a);
            if (a != 255) opaque = false;
        }
    }
    // A fully opaque drawing drops the alpha buffer, leaving it empty.
    if (opaque) pixels->alpha.clear();
    // Tells cairo its memory was changed directly, so the PNG writer sees the grey pixels.
    cairo_surface_mark_dirty(surface.get());

    Picture picture;
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &picture.bytes) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    picture.type = "image/png";
    // The aspect comes from the rounded pixel size, not the user-unit size.
    picture.aspect = static_cast<double>(pixelsWide) / pixelsHigh;
    picture.sourceWidth = 0;
    picture.pixels = std::move(pixels);
    return picture;
}

}  // namespace

std::optional<Picture> drawOrnament(std::string_view svg, int minWidth, bool grey) {
    // Scales up just enough to reach minWidth pixels and never scales down. Example: width 100
    // with minWidth 300 gives 3, while width 400 gives 1.
    return draw(svg, [minWidth](double width) { return width < minWidth ? minWidth / width : 1.0; }, grey);
}

std::optional<Picture> drawOrnamentScaled(std::string_view svg, double scale, bool grey) {
    // The same scale applies whatever the width; draw rejects a non-positive or non-finite scale,
    // or a result too large.
    return draw(svg, [scale](double) { return scale; }, grey);
}

}  // namespace orvelle::print
