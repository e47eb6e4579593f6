// The designed full cover: back fill (colour, own picture or the front
// blurred), spine colour and picture, fades, the front picture, series badge,
// spine text and the back text in its box, with the advice the author sees
// beside the preview. Lengths are inches; type sizes in the settings are points.
#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/model/util.h"
#include "core/print/cover.h"
#include "core/print/cover_paint.h"
#include "core/print/settings.h"

namespace orvelle::print {

using json::Json;
using model::str;

namespace {

// Builds the print-ready wraparound cover (back panel, spine and front) as PDF or PNG bytes, plus
// deduplicated advice for the author, by painting one cairo picture inside a callback handed to
// paintCover. fullCover first loads every chosen picture; in export mode any that fails to load,
// or a missing front or back picture, ends the call. The callback then paints in a fixed order:
// back fill, spine, back fade, front and its fade, badge, spine text, back text, then guides. Each
// later layer overlaps the earlier ones. Advice is collected while painting, and the front's
// placement is read back from the callback once it returns.
constexpr double PI = 3.14159265358979323846;

// Reads a numeric setting, falling back when the key is absent or holds a non-number (a string
// "12" counts as absent).
double num(const Json& s, std::string_view key, double fallback) {
    auto it = s.find(key);
    return it != s.end() && it->is_number() ? it->get<double>() : fallback;
}

// Same as num for booleans: only a real JSON true/false overrides the fallback.
bool flag(const Json& s, std::string_view key, bool fallback) {
    auto it = s.find(key);
    return it != s.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A rectangle in cover inches, as computed for a picture before drawing.
struct Placed {
    double x = 0, y = 0, w = 0, h = 0;
};

// Placement {x, y, w} relative to the region when its width is above 0.2 in,
// else the picture covers the region, centred.
Placed place(const CoverPicture& pic, const Json& stored, const Box& region, double grow = 1) {
    // With no stored placement the picture is scaled to cover the region. Example: a 6×9 in region
    // and a 1200×1600 px picture give scale max(0.005, 0.005625), so the picture is 6.75×9 in and
    // starts 0.375 in left of the region. A stored placement sets only the width; the height
    // always follows the picture's aspect.
    double aspect = static_cast<double>(pic.width) / pic.height;
    if (stored.is_object() && num(stored, "w", 0) > 0.2) {
        // A stored placement from a stranger's file stays within sizes cairo can draw.
        double w = std::min(num(stored, "w", 0), 200.0);
        double x = std::clamp(num(stored, "x", 0), -200.0, 200.0), y = std::clamp(num(stored, "y", 0), -200.0, 200.0);
        return {region.x + x, region.y + y, w, w / aspect};
    }
    double scale = std::max(region.w / pic.width, region.h / pic.height) * grow;
    double w = pic.width * scale, h = pic.height * scale;
    return {region.x + (region.w - w) / 2, region.y + (region.h - h) / 2, w, h};
}

// Rounds inches × CC_DPI up to whole pixels; subtracting 1e-6 stops float noise just above an
// exact integer from adding a pixel.
std::string px(double inches) { return std::to_string(static_cast<long>(std::ceil(inches * CC_DPI - 1e-6))); }

// Accepts any 7-character value starting with '#', else the fallback.
std::string rgbOf(const std::string& value, const std::string& fallback) {
    if (value.size() == 7 && value[0] == '#') return value;
    return fallback;
}

// A horizontal fade from the spine edge `x0` into a panel, `dir` +1 to the
// right or −1 to the left, over `width` inches in the spine colour.
void fadeFrom(CoverPainter& p, double x0, int dir, double width, double h, const std::string& hex) {
    // A zero or negative width means the fade is off.
    if (width <= 0) return;
    double r = 0, g = 0, b = 0;
    // A colour not 7 characters long fades from black.
    if (hex.size() == 7) {
        r = std::stoi(hex.substr(1, 2), nullptr, 16) / 255.0;
        g = std::stoi(hex.substr(3, 2), nullptr, 16) / 255.0;
        b = std::stoi(hex.substr(5, 2), nullptr, 16) / 255.0;
    }
    // The gradient starts opaque at the spine edge, is 75% opaque at 35% of the width, and is
    // clear at the far end.
    cairo_pattern_t* grad = cairo_pattern_create_linear(x0, 0, x0 + dir * width, 0);
    cairo_pattern_add_color_stop_rgba(grad, 0, r, g, b, 1);
    cairo_pattern_add_color_stop_rgba(grad, 0.35, r, g, b, 0.75);
    cairo_pattern_add_color_stop_rgba(grad, 1, r, g, b, 0);
    cairo_set_source(p.cr(), grad);
    // The rectangle lies on the side given by dir, so the opaque end always touches x0.
    p.rect(dir > 0 ? x0 : x0 - width, 0, width, h);
    cairo_fill(p.cr());
    cairo_pattern_destroy(grad);
}

// ---- text ----

struct Item {
    // One space or one word-run from a single BlurbRun, with its width measured in that run's
    // face.
    std::string text;
    bool bold = false, italic = false, space = false;
    double width = 0;
};

// Where the next text can start, and whether a line had to be dropped for lack of room.
struct TextEnd {
    double y = 0;
    bool cut = false;
};

// Sets paragraphs into the box from `y` (the top of the first line).
TextEnd setText(CoverPainter& p, const std::vector<std::vector<BlurbRun>>& paras, const std::string& fontKey,
                double size, double lead, const std::string& align, const Box& box, double y) {
    // Each paragraph is cut into items, broken greedily into lines no wider than box.w, then drawn
    // line by line until a line's descent would pass the box bottom.
    TextEnd end{y, false};
    cairo_t* cr = p.cr();
    for (std::size_t pi = 0; pi < paras.size(); ++pi) {
        std::vector<Item> items;
        for (const BlurbRun& run : paras[pi]) {
            std::size_t i = 0;
            while (i < run.text.size()) {
                // Each run alternates between all-space and all-non-space stretches. A whole
                // stretch of spaces or tabs becomes one " " item.
                bool space = run.text[i] == ' ' || run.text[i] == '\t';
                std::size_t j = i;
                while (j < run.text.size() && ((run.text[j] == ' ' || run.text[j] == '\t') == space)) ++j;
                Item item{space ? " " : run.text.substr(i, j - i), run.bold, run.italic, space};
                // The font is set before measuring so bold and italic words get their own widths.
                p.font(fontKey, item.bold, item.italic, size);
                item.width = p.width(item.text);
                items.push_back(item);
                i = j;
            }
        }
        // Chunks: runs of non-space items that never break inside.
        std::vector<std::vector<Item>> lines(1);
        double lineW = 0;
        std::size_t k = 0;
        while (k < items.size()) {
            // Spaces at the start of a line are dropped. Spaces elsewhere stay, so justify can
            // widen them.
            if (items[k].space) {
                if (!lines.back().empty()) {
                    lines.back().push_back(items[k]);
                    lineW += items[k].width;
                }
                ++k;
                continue;
            }
            std::size_t j = k;
            double chunkW = 0;
            while (j < items.size() && !items[j].space) chunkW += items[j++].width;
            // Breaks only when the line already holds something. A chunk wider than the box
            // therefore sits alone on its line and overflows it.
            if (!lines.back().empty() && lineW + chunkW > box.w + 1e-9) {
                while (!lines.back().empty() && lines.back().back().space) lines.back().pop_back();
                lines.emplace_back();
                lineW = 0;
            }
            for (; k < j; ++k) {
                lines.back().push_back(items[k]);
                lineW += items[k].width;
            }
        }
        while (!lines.back().empty() && lines.back().back().space) lines.back().pop_back();
        for (std::size_t li = 0; li < lines.size(); ++li) {
            const auto& line = lines[li];
            // end.y is a line's top, so the baseline sits one type size lower.
            double baseline = end.y + size;
            // 0.25 × size stands for the descent below the baseline. The first line that doesn't
            // fit ends all text, including later paragraphs.
            if (baseline + 0.25 * size > box.y + box.h + 1e-9) {
                end.cut = true;
                return end;
            }
            double used = 0;
            int spaces = 0;
            for (const Item& it : line) {
                used += it.width;
                spaces += it.space;
            }
            double x = box.x, extra = 0;
            bool last = li + 1 == lines.size();
            // Alignment offsets are computed from the width after trailing spaces have been
            // removed.
            if (align == "center") x += (box.w - used) / 2;
            else if (align == "right") x += box.w - used;
            else if (align == "justify" && !last && spaces > 0) extra = (box.w - used) / spaces;
            for (const Item& it : line) {
                if (it.space) {
                    x += it.width + extra;
                    continue;
                }
                p.font(fontKey, it.bold, it.italic, size);
                p.text(x, baseline, it.text);
                x += it.width;
            }
            // The next top is (lead − 1) × size below this baseline, so baselines are lead × size
            // apart. At 11 pt (0.153 in) and lead 1.42 that is about 0.217 in. An empty paragraph
            // still uses one line height.
            end.y = baseline + (lead - 1) * size;
        }
        // A half-size gap separates paragraphs.
        if (pi + 1 < paras.size()) end.y += 0.5 * size;
    }
    (void)cr;
    return end;
}


// ---- badge ----

double fitted(double base, double d, const std::string& number) {
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx).
    double chars = 0;
    for (unsigned char c : number) chars += (c & 0xC0) != 0x80;
    // Each character is taken as 0.62 em wide, and the number may span 86% of the diameter. With
    // "12" the limit is 0.86d/1.24 ≈ 0.69d, so a 0.56d base holds. With "123" the limit is ≈
    // 0.46d, so the number shrinks.
    return std::min(base, 0.86 * d / std::max(1.0, 0.62 * chars));
}

// Draws the badge centred at (cx, cy) with diameter d in one of several styles. Any unknown style
// gives a filled circle. Filled shapes carry the number in autoInk of the badge colour; outline
// styles use the badge colour itself.
void drawBadge(CoverPainter& p, double cx, double cy, double d, const std::string& style, const std::string& hex,
               const std::string& number, const std::string& fontKey, const CoverPicture* picture) {
    cairo_t* cr = p.cr();
    double r = d / 2;
    std::string ink = autoInk(hex);
    auto numberAt = [&](double size, const std::string& colour, double dy) {
        // Nothing is drawn when there is no number or the bold face can't be set.
        if (number.empty() || !p.font(fontKey, true, false, size)) return;
        p.colour(colour);
        // A middle baseline, 0.04 of the size below the centre.
        p.centred(cx, cy + dy + 0.04 * size + 0.35 * size, number);
    };
    p.colour(hex);
    if (style == "ring") {
        cairo_set_line_width(cr, 0.07 * d);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, 0.93 * r, 0, 2 * PI);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 0.025 * d);
        cairo_arc(cr, cx, cy, 0.74 * r, 0, 2 * PI);
        cairo_stroke(cr);
        numberAt(fitted(0.46 * d, d, number), hex, 0);
    } else if (style == "square") {
        double rr = 0.16 * d, x = cx - r, y = cy - r;
        cairo_new_path(cr);
        cairo_arc(cr, x + d - rr, y + rr, rr, -PI / 2, 0);
        cairo_arc(cr, x + d - rr, y + d - rr, rr, 0, PI / 2);
        cairo_arc(cr, x + rr, y + d - rr, rr, PI / 2, PI);
        cairo_arc(cr, x + rr, y + rr, rr, PI, 1.5 * PI);
        cairo_close_path(cr);
        cairo_fill(cr);
        numberAt(fitted(0.56 * d, d, number), ink, 0);
    } else if (style == "shield") {
        cairo_new_path(cr);
        cairo_move_to(cr, cx - 0.86 * r, cy - r);
        cairo_line_to(cr, cx + 0.86 * r, cy - r);
        cairo_line_to(cr, cx + 0.86 * r, cy + 0.2 * r);
        // Quadratic curves through (±0.8 r, 0.78 r) to the point, as cubics.
        auto quad = [&](double x0, double y0, double qx, double qy, double x1, double y1) {
            // Converts a quadratic Bézier to a cubic: each control point lies two thirds of the
            // way from an end point toward q.
            cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x1 + 2.0 / 3 * (qx - x1),
                           y1 + 2.0 / 3 * (qy - y1), x1, y1);
        };
        quad(cx + 0.86 * r, cy + 0.2 * r, cx + 0.8 * r, cy + 0.78 * r, cx, cy + 1.08 * r);
        quad(cx, cy + 1.08 * r, cx - 0.8 * r, cy + 0.78 * r, cx - 0.86 * r, cy + 0.2 * r);
        cairo_close_path(cr);
        cairo_fill(cr);
        numberAt(fitted(0.5 * d, d, number), ink, -0.04 * r);
    } else if (style == "book") {
        if (p.font(fontKey, true, false, 0.2 * d)) p.centred(cx, cy - 0.52 * r, "BOOK");
        // The bar is never thinner than 1/300 in.
        double bar = std::max(1.0 / 300, 0.025 * d);
        p.rect(cx - 0.42 * r, cy - 0.22 * r - bar / 2, 0.84 * r, bar);
        cairo_fill(cr);
        numberAt(fitted(0.55 * d, d, number), hex, 0.32 * r);
    } else if (style == "mine") {
        if (picture) {
            // The picture is fitted inside the d×d square, not cropped.
            double scale = std::min(d / picture->width, d / picture->height);
            double w = picture->width * scale, h = picture->height * scale;
            p.picture(*picture, cx - w / 2, cy - h / 2, w, h);
        } else {
            // With no picture, a dashed placeholder square is drawn, with a "+" only when there is
            // also no number.
            double dash[] = {0.04, 0.03};
            cairo_set_dash(cr, dash, 2, 0);
            cairo_set_line_width(cr, 0.01);
            p.rect(cx - 0.45 * d, cy - 0.45 * d, 0.9 * d, 0.9 * d);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            if (number.empty() && p.font("sans", false, false, 0.4 * d)) p.centred(cx, cy + 0.14 * d, "+");
        }
        if (!picture) numberAt(fitted(0.5 * d, d, number), hex, 0);
    } else {
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, r, 0, 2 * PI);
        cairo_fill(cr);
        numberAt(fitted(0.56 * d, d, number), ink, 0);
    }
}

// A picture blurred by `radius` inches, drawn over the placement: painted
// small (averaging its pixels) and stretched back smoothly.
void blurred(CoverPainter& p, const CoverPicture& pic, const Placed& at, double radius) {
    // Samples are radius/2 apart, never closer than 1/300 in. Example: a 0.12 in radius and a 6.9
    // in placement give a 115-sample width.
    double step = std::max(radius / 2, 1.0 / 300);
    int w = std::max(4, static_cast<int>(std::lround(at.w / step)));
    int h = std::max(4, static_cast<int>(std::lround(at.h / step)));
    // The small surface never gets more pixels than the picture has, so this step only shrinks.
    w = std::min(w, pic.width);
    h = std::min(h, pic.height);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* sc = cairo_create(small);
    cairo_scale(sc, static_cast<double>(w) / pic.width, static_cast<double>(h) / pic.height);
    cairo_set_source_surface(sc, pic.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_GOOD);
    cairo_paint(sc);
    cairo_destroy(sc);
    // The cairo surface is handed to a shared_ptr that destroys it when the last copy goes.
    CoverPicture soft{w, h, std::shared_ptr<cairo_surface_t>(small, cairo_surface_destroy)};
    p.picture(soft, at.x, at.y, at.w, at.h);
}

}  // namespace

Result<CoverOutput> fullCover(const Json& book, const Json& style, const CoverGeometry& g, const Json& s,
                              FaceSet& faces, const FullCoverOptions& options) {
    // A geometry that can't be printed fails before any picture is loaded.
    if (auto printable = coverPrintable(g); !printable) return fail(printable.error());
    const bool exporting = !options.preview;
    std::vector<std::string> advice;
    std::string failure;
    // A picture the author chose that can't be used stops an export (nothing
    // is written); in the preview it is advice.
    auto load = [&](const std::string& source, const char* what) -> std::optional<CoverPicture> {
        // An empty source means nothing was chosen. That is not a failure here.
        if (source.empty()) return std::nullopt;
        auto pic = loadCoverPicture(source, what);
        if (pic) return *pic;
        // Only the first error is kept as the export failure, but every error becomes advice.
        if (failure.empty()) failure = pic.error();
        advice.push_back(pic.error());
        return std::nullopt;
    };
    const bool ownFront = str(s, "frontMode") == "own";
    std::optional<CoverPicture> front = load(ownFront ? str(s, "frontImg") : str(book, "cover"), "front picture");
    std::optional<CoverPicture> back =
        str(s, "bgMode") == "picture" ? load(str(s, "backImg"), "back cover picture") : std::nullopt;
    std::optional<CoverPicture> spinePic = load(str(s, "spineImg"), "spine picture");
    std::optional<CoverPicture> badgePic =
        str(s, "badgeStyle") == "mine" ? load(str(s, "badgeImg"), "badge picture") : std::nullopt;
    if (exporting && !failure.empty()) return fail(failure);
    if (!front) {
        std::string missing = ownFront ? "Choose the picture for the paperback’s front cover (Front Cover › Choose Picture…)."
                                       : "Add your front cover first (Title Info › Ebook Cover tab): the full cover is made "
                                         "around it.";
        if (exporting) return fail(missing);
        // In the preview, a front that failed to load already has its own advice, so the "missing"
        // message is added only when nothing was chosen.
        if (failure.empty()) advice.push_back(missing);
    }
    // Fires only when no back picture was chosen; a chosen one that failed was already reported by
    // load.
    if (str(s, "bgMode") == "picture" && !back && str(s, "backImg").empty()) {
        std::string missing = "Choose a picture for the back cover (Back cover › Picture), or pick another fill.";
        if (exporting) return fail(missing);
        advice.push_back(missing);
    }

    const std::string bg = rgbOf(str(s, "bg"), "#1d2a33");
    // The spine falls back to the back colour, and the back falls back to a fixed dark colour.
    const std::string spineBg = rgbOf(str(s, "spineBg"), bg);
    const double sx = g.sx(), ex = g.ex();
    // In right-to-left books the back and front panels swap sides around the spine, which always
    // runs from sx to ex.
    const Box backRegion = g.rtl ? Box{ex, 0, g.w - ex, g.h} : Box{0, 0, sx, g.h};
    const Box frontRegion = g.rtl ? Box{0, 0, sx, g.h} : Box{ex, 0, g.w - ex, g.h};
    const CoverLayout layout = ccLayout(g, s);
    // Only the guide line width uses this, so guides stay 1.5 device pixels wide at any PNG
    // resolution.
    const double dpi = options.format == CoverFormat::Png ? options.dpi : CC_DPI;
    std::optional<Box> frontPlaced;
    double frontCoverW = 0;

    // Writes into advice, frontPlaced and frontCoverW, which fullCover reads after paintCover
    // returns.
    auto paint = [&](cairo_t* cr) {
        CoverPainter p(cr, faces, book, style);
        auto clipTo = [&](const Box& b) {
            p.rect(b.x, b.y, b.w, b.h);
            cairo_clip(cr);
        };
        // Paper white wherever nothing is printed.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // 1. The back.
        cairo_save(cr);
        clipTo(backRegion);
        p.colour(bg);
        p.rect(backRegion.x, backRegion.y, backRegion.w, backRegion.h);
        cairo_fill(cr);
        const std::string mode = str(s, "bgMode");
        const Json backPic = s.value("backPic", Json());
        if (mode == "picture" && back) {
            Placed at = place(*back, backPic, backRegion);
            p.picture(*back, at.x, at.y, at.w, at.h);
            // Warns when each picture pixel would cover more than 5% beyond one CC_DPI pixel.
            if (at.w * CC_DPI / back->width > 1.05)
                advice.push_back("The back cover picture is " + std::to_string(back->width) + " × " +
                                 std::to_string(back->height) + " pixels. At the size it has on the cover it should be at least " +
                                 px(at.w) + " × " + px(at.h) + " for a sharp print (300 dpi): use a bigger picture, or make it "
                                 "smaller on the cover.");
        } else if (mode == "blur" && front) {
            // The blurred front is scaled 15% beyond covering the back, or follows a stored back
            // placement.
            Placed at = place(*front, backPic, backRegion, 1.15);
            blurred(p, *front, at, std::max(0.0, num(s, "blur", 0.12)));
        }
        // The tint in the back colour is laid only over a picture or blur, and softens it so text
        // stays readable.
        if ((mode == "picture" && back) || (mode == "blur" && front)) {
            p.colour(bg, std::clamp(num(s, "tint", 0.45), 0.0, 1.0));
            p.rect(backRegion.x, backRegion.y, backRegion.w, backRegion.h);
            cairo_fill(cr);
        }
        cairo_restore(cr);

        // 2. The spine.
        cairo_save(cr);
        clipTo(Box{sx, 0, g.spine, g.h});
        p.colour(spineBg);
        p.rect(sx, 0, g.spine, g.h);
        cairo_fill(cr);
        if (spinePic) {
            // zoom and pos are clamped to 0.1–10 and 0–1.
            double zoom = std::clamp(num(s, "spineZoom", 1), 0.1, 10.0);
            double pos = std::clamp(num(s, "spinePos", 0.5), 0.0, 1.0);
            double scale = std::max(g.spine / spinePic->width, g.h / spinePic->height) * zoom;
            double dw = spinePic->width * scale, dh = spinePic->height * scale;
            double across = dw - g.spine, along = dh - g.h;
            // The picture is panned along the direction in which it overflows more, and centred
            // the other way. Example: a 0.5×9.25 in spine and a 400×300 px picture give 12.33×9.25
            // in. across 11.83 beats along 0, so pos 0.5 puts x at sx − 5.92.
            double x = across > along ? sx - across * pos : sx + (g.spine - dw) / 2;
            double y = across > along ? (g.h - dh) / 2 : -along * pos;
            p.picture(*spinePic, x, y, dw, dh);
            if (dw * CC_DPI / spinePic->width > 1.1)
                advice.push_back("The spine picture is " + std::to_string(spinePic->width) + " × " +
                                 std::to_string(spinePic->height) + " pixels. At this size it should be at least " + px(dw) +
                                 " × " + px(dh) + " for a sharp print (300 dpi): use a bigger picture, or make it smaller.");
        }
        cairo_restore(cr);

        // 3. The back's fade into the spine colour.
        fadeFrom(p, g.rtl ? ex : sx, g.rtl ? 1 : -1, num(s, "backFade", 0), g.h, spineBg);

        // 4. The front.
        if (front) {
            cairo_save(cr);
            clipTo(frontRegion);
            Placed at = place(*front, s.value("frontPic", Json()), frontRegion);
            p.picture(*front, at.x, at.y, at.w, at.h);
            // Stored relative to the front region, for the caller to edit from.
            frontPlaced = Box{at.x - frontRegion.x, at.y - frontRegion.y, at.w, at.h};
            // The width the picture would have when covering the region, whatever placement was
            // used.
            frontCoverW = front->width * std::max(frontRegion.w / front->width, frontRegion.h / front->height);
            cairo_restore(cr);
            // Allows 0.01 in on each edge before reporting white gaps.
            if (at.x > frontRegion.x + 0.01 || at.y > 0.01 || at.x + at.w < frontRegion.x + frontRegion.w - 0.01 ||
                at.y + at.h < g.h - 0.01)
                advice.push_back("The front picture doesn’t cover the whole front and its bleed: make it bigger or "
                                 "press Fill the Front, or those edges print white.");
            // A picture enlarged beyond the panel needs pixels for its full placed width. Below
            // 90% of that it is reported.
            double need = std::max(frontRegion.w, at.w) * CC_DPI;
            if (front->width < 0.9 * need)
                advice.push_back("Your cover picture is " + std::to_string(front->width) +
                                 " pixels wide. For a sharp print cover it should be at least " +
                                 std::to_string(static_cast<long>(std::ceil(need - 1e-6))) + " pixels wide (300 dpi).");
            // Compares the picture's aspect to the panel's and allows a 4% difference.
            double shape = (static_cast<double>(front->width) / front->height) / (frontRegion.w / frontRegion.h);
            if (std::fabs(shape - 1) > 0.04)
                advice.push_back("Your cover picture is a different shape from the print cover, so a little of its edges "
                                 "is cut off.");
            // The front fade starts at the spine edge and runs into the front panel. By default it
            // is 0.4 in wide.
            fadeFrom(p, g.rtl ? sx : ex, g.rtl ? -1 : 1, num(s, "fade", 0.4), g.h, spineBg);
        }

        // 6. The series badge.
        double badgeD = 0;
        const std::string number = str(s, "badgeNo");
        const std::string badgeStyle = str(s, "badgeStyle", "circle");
        // A badge is drawn only with spine text and either a number or a "mine" badge with its
        // picture.
        if (flag(s, "badgeOn", false) && g.spineText &&
            (!number.empty() || (badgeStyle == "mine" && badgePic))) {
            // The diameter fits the spine less fold clearances, is at most 0.62 in, and is further
            // capped by seriesBadgeD when that is set. When the spine is too thin the result is 0
            // or less, so nothing is drawn and no advice is given.
            badgeD = std::min(g.spine - 2 * SPINE_FOLD_CLEAR - 0.02, 0.62);
            if (double shared = num(s, "seriesBadgeD", 0); shared > 0) badgeD = std::min(badgeD, shared);
            if (badgeD > 0) {
                std::string fontKey = str(s, "badgeFont", "spine");
                // "spine" means the badge uses the spine text's font.
                if (fontKey == "spine") fontKey = str(s, "spineFont", "head");
                // The badge's top edge is 0.45 in below g.E.
                drawBadge(p, sx + g.spine / 2, g.E + 0.45 + badgeD / 2, badgeD, badgeStyle,
                          rgbOf(str(s, "badgeColor"), "#c9a227"), number, fontKey, badgePic ? &*badgePic : nullptr);
            }
        } else if (flag(s, "badgeOn", false) && g.spineText) {
            // Without a number, a "mine" badge asks for a picture. Every other case asks for the
            // number.
            if (badgeStyle == "mine" && number.empty())
                advice.push_back("Choose your badge picture (Series badge › My Picture).");
            else
                advice.push_back("The series badge needs a number: type it in Series badge, or add the series number "
                                 "in Title Info.");
        }
        // Uses 95% of the badge diameter in CC_DPI pixels as the threshold.
        if (badgePic && badgeD > 0 && badgePic->width < 0.95 * badgeD * CC_DPI)
            advice.push_back("Your badge picture is " + std::to_string(badgePic->width) + " × " +
                             std::to_string(badgePic->height) +
                             " pixels: it may print a little soft. Use one of at least 600 × 600.");

        // 7. The spine text.
        std::string title = str(s, "title"), author = str(s, "author");
        if (flag(s, "spineCaps", true)) {
            // Full case mapping: "straße" is "STRASSE" on a spine.
            title = text::toUpper(title, model::str(book, "language"));
            author = text::toUpper(author, model::str(book, "language"));
        }
        if (!title.empty() || !author.empty()) {
            if (!g.spineText) {
                advice.push_back("KDP prints spine text only on books with 79 pages or more, so the spine is left plain.");
            } else {
                const std::string fontKey = str(s, "spineFont", "head");
                double room = g.spine - 2 * SPINE_FOLD_CLEAR - 0.04;
                // Text starts 0.2 in below the badge, or 0.5 in from the top without one.
                double top = badgeD > 0 ? 0.45 + badgeD + 0.2 : 0.5;
                double length = g.ph - top - 0.5;
                // The start size is 72% of the free spine width, at most 0.42 in, times spineScale
                // (0.2–3).
                double size = std::min(0.72 * room, 0.42) * std::clamp(num(s, "spineScale", 1), 0.2, 3.0);
                auto fits = [&](double sz) {
                    p.font(fontKey, false, false, sz);
                    double tw = p.width(title);
                    p.font(fontKey, false, false, 0.8 * sz);
                    // Title, author at 80% size and a 1.5-size gap must fit the length.
                    return tw + p.width(author) + 1.5 * sz <= length;
                };
                while (size > 0.05 && !fits(size)) size *= 0.94;
                std::string ink = str(s, "spineInk", "auto");
                p.colour(ink == "auto" || ink.empty() ? autoInk(spineBg) : rgbOf(ink, autoInk(spineBg)));
                cairo_save(cr);
                cairo_translate(cr, sx + g.spine / 2, g.E + top);
                // Turns text a quarter turn clockwise in cairo's y-down space, so it runs down the
                // spine: title at the top, author ending at length.
                cairo_rotate(cr, PI / 2);
                if (p.font(fontKey, false, false, size)) p.text(0, 0.35 * size, title);
                if (p.font(fontKey, false, false, 0.8 * size)) p.text(length - p.width(author), 0.28 * size, author);
                cairo_restore(cr);
            }
        }

        // 8. The back text.
        std::string inkSetting = str(s, "ink", "auto");
        std::string ink = inkSetting == "auto" || inkSetting.empty() ? autoInk(bg) : rgbOf(inkSetting, autoInk(bg));
        p.colour(ink);
        const Box& box = layout.box;
        double y = box.y;
        // Points are divided by 72 to get inches. Size is clamped to 4–72 pt, so 11 pt is about
        // 0.153 in.
        double blurbSize = std::clamp(num(s, "size", 11), 4.0, 72.0) / 72;
        bool cut = false;
        const std::string headline = str(s, "headline");
        // A headline of only spaces, tabs or newlines is skipped.
        if (headline.find_first_not_of(" \t\n") != std::string::npos) {
            double headSize = std::clamp(num(s, "headSize", 18), 4.0, 144.0) / 72;
            auto end = setText(p, blurbParagraphs(headline), str(s, "headFont", "head"), headSize, 1.25, str(s, "align", "left"),
                               box, y);
            cut = end.cut;
            // The blurb starts 1.1 blurb sizes below the headline's end.
            y = end.y + 1.1 * blurbSize;
        }
        // A headline that was cut leaves no room, so the blurb is skipped.
        if (!cut) {
            auto end = setText(p, blurbParagraphs(str(s, "blurb")), str(s, "font", "body"), blurbSize,
                               std::clamp(num(s, "lead", 1.42), 0.8, 3.0), str(s, "align", "left"), box, y);
            cut = end.cut;
        }
        if (cut)
            advice.push_back("The back cover text doesn’t all fit in its box. Shorten it, make it smaller, or make the box "
                             "bigger.");
        double bx = barcodeLeft(g), byTop = barcodeTop(g);
        // An overlap test between the text box and the barcode rectangle; only the box bottom is
        // checked against the barcode top.
        if (box.y + box.h > byTop + 1e-9 && box.x < bx + BARCODE_W && box.x + box.w > bx)
            advice.push_back("The text box reaches into the barcode area at the bottom of the back cover: KDP prints the "
                             "barcode there.");

        // 9. Guides, on screen only.
        if (options.guides) {
            double lw = 1.5 / std::max(dpi, 1.0);
            cairo_set_line_width(cr, lw);
            double dash[] = {6 * lw, 4 * lw};
            // The trim rectangle is stroked white, then dashed black on top, so it shows on both
            // light and dark fills.
            p.rect(g.E, g.E, g.w - 2 * g.E, g.h - 2 * g.E);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_stroke_preserve(cr);
            cairo_set_dash(cr, dash, 2, 0);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            p.colour("#7b5cc2");
            // Purple lines mark the two spine folds.
            for (double x : {sx, ex}) {
                cairo_move_to(cr, x, 0);
                cairo_line_to(cr, x, g.h);
                cairo_stroke(cr);
            }
            p.colour("#2f7fd0");
            p.rect(layout.safe.x, layout.safe.y, layout.safe.w, layout.safe.h);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            // The barcode area is filled white and labelled.
            p.rect(bx, byTop, BARCODE_W, BARCODE_H);
            cairo_fill(cr);
            p.colour("#555555");
            if (p.font("sans", false, false, 0.16)) p.centred(bx + BARCODE_W / 2, byTop + BARCODE_H / 2 + 0.05, "Barcode area");
        }
        // Returning true tells paintCover the painting succeeded.
        return true;
    };

    auto bytes = paintCover(g, options.format, options.dpi, true, paint);
    if (!bytes)
        return fail(options.format == CoverFormat::Pdf ? "The cover PDF couldn’t be made. Try the PNG."
                                                       : "The cover couldn’t be made. Try again, or restart Orvelle.");
    CoverOutput out;
    out.bytes = std::move(*bytes);
    // Each piece of advice once, in the order it arose.
    for (const std::string& a : advice)
        if (std::find(out.advice.begin(), out.advice.end(), a) == out.advice.end()) out.advice.push_back(a);
    out.front = frontPlaced;
    out.frontCoverW = frontCoverW;
    // Pixel sizes are reported only for PNG: cover inches times the requested dpi, rounded.
    if (options.format == CoverFormat::Png) {
        out.widthPx = static_cast<int>(std::lround(g.w * options.dpi));
        out.heightPx = static_cast<int>(std::lround(g.h * options.dpi));
    }
    return out;
}

}  // namespace orvelle::print
