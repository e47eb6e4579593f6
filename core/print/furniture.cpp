// Page furniture: the backgrounds and borders painted once every page exists,
// their pictures prepared before layout, and the running heads, footers,
// folios and page labels that `decorate` draws (and draws again whenever the
// header settings change, without a new layout).
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>

#include "core/base/base64.h"
#include "core/base/text.h"
#include "core/base/vips_image.h"
#include "core/print/engine.h"
#include "core/print/settings.h"
#include "core/print/shaping_faces.h"
// Last: maps the libvips names used below onto the table loaded at run time.
#include "core/base/vips_calls.h"

namespace orvelle::print {
namespace {

using json::Json;
using Box = PrintResources::Box;

// Pictures keep clear of the trim by this much; a single page also keeps
// clear of the spine by the larger gutter.
constexpr double SAFE = 18;
constexpr double SAFE_GUTTER = 27;

const Json& member(const Json& record, std::string_view key) {
    static const Json NONE;
    if (!record.is_object()) return NONE;
    auto it = record.find(std::string(key));
    return it == record.end() ? NONE : *it;
}

std::string text(const Json& record, std::string_view key, std::string_view otherwise = "") {
    const Json& value = member(record, key);
    return value.is_string() ? value.get<std::string>() : std::string(otherwise);
}

double number(const Json& record, std::string_view key, double otherwise) {
    const Json& value = member(record, key);
    return value.is_number() ? value.get<double>() : otherwise;
}

bool isTrue(const Json& record, std::string_view key) {
    const Json& value = member(record, key);
    return value.is_boolean() && value.get<bool>();
}

const Json& elementAt(const Engine& engine, int el) {
    static const Json NONE;
    const Json& elements = member(engine.model, "elements");
    if (el < 0 || !elements.is_array() || static_cast<std::size_t>(el) >= elements.size()) return NONE;
    return elements[static_cast<std::size_t>(el)];
}

const char* sideName(Side side) { return side == Side::Recto ? "recto" : "verso"; }

std::string backgroundKey(std::string_view id, Side side) {
    return "bg:" + std::string(id) + ":" + sideName(side);
}

// ---- backgrounds as the model gives them ----

struct Background {
    std::string id, kind, preset, image, extent, where, scale, position;
    bool white = false, mirror = false;
    double presence = 1;
    bool border() const { return kind == "border"; }
};

Background readBackground(const Json& record) {
    Background bg;
    bg.id = text(record, "id");
    bg.kind = text(record, "kind", "page");
    bg.preset = text(record, "preset");
    bg.image = text(record, "image");
    bg.extent = text(record, "extent", bg.kind == "border" ? "safe" : "bleed");
    bg.where = text(record, "where", "all");
    bg.scale = text(record, "scale", "fill");
    bg.position = text(record, "position");
    bg.white = text(record, "textColor") == "white";
    bg.mirror = isTrue(record, "mirror");
    bg.presence = std::clamp(number(record, "presence", 1), 0.05, 1.0);
    return bg;
}

std::map<std::string, Background, std::less<>> backgroundsOf(const Json& model) {
    std::map<std::string, Background, std::less<>> out;
    const Json& list = member(model, "backgrounds");
    if (!list.is_array()) return out;
    for (const Json& record : list) {
        Background bg = readBackground(record);
        if (!bg.id.empty()) out.emplace(bg.id, std::move(bg));
    }
    return out;
}

// The background of one kind an element names, when the model has it.
const Background* chosen(const std::map<std::string, Background, std::less<>>& all, const Json& element,
                         std::string_view kind) {
    std::string id = text(member(element, "bg"), kind);
    if (id.empty()) return nullptr;
    auto it = all.find(id);
    return it == all.end() ? nullptr : &it->second;
}

// ---- drawing ----

void strokeRect(std::vector<OpBody>& ops, double x, double y, double w, double h, double width) {
    // Horizontal sides run half a stroke past the corners so that the frame
    // closes without notches.
    double half = width / 2;
    ops.push_back(LineOp{x - half, y, x + w + half, y, width, {}});
    ops.push_back(LineOp{x - half, y + h, x + w + half, y + h, width, {}});
    ops.push_back(LineOp{x, y, x, y + h, width, {}});
    ops.push_back(LineOp{x + w, y, x + w, y + h, width, {}});
}

// A drawn border on the safe box of a page side.
std::vector<OpBody> presetBorder(const Engine& engine, std::string_view kind, Side side) {
    std::vector<OpBody> ops;
    Box b = imageBox(engine, "safe", side, false);
    if (kind == "single") {
        strokeRect(ops, b.x, b.y, b.w, b.h, 0.7);
    } else if (kind == "double") {
        strokeRect(ops, b.x, b.y, b.w, b.h, 1.2);
        strokeRect(ops, b.x + 4, b.y + 4, b.w - 8, b.h - 8, 0.5);
    } else if (kind == "corners") {
        double L = 0.16 * std::min(b.w, b.h);
        struct Corner {
            double x, y, dx, dy;  // the corner and the directions pointing into the box
        };
        const Corner corners[] = {{b.x, b.y, 1, 1},
                                  {b.x + b.w, b.y, -1, 1},
                                  {b.x, b.y + b.h, 1, -1},
                                  {b.x + b.w, b.y + b.h, -1, -1}};
        for (const Corner& c : corners) {
            ops.push_back(LineOp{c.x, c.y, c.x + c.dx * L, c.y, 1, {}});
            ops.push_back(LineOp{c.x, c.y, c.x, c.y + c.dy * L, 1, {}});
            double ix = c.x + c.dx * 4, iy = c.y + c.dy * 4;
            ops.push_back(LineOp{ix, iy, c.x + c.dx * 0.6 * L, iy, 0.5, {}});
            ops.push_back(LineOp{ix, iy, ix, c.y + c.dy * 0.6 * L, 0.5, {}});
            ShapeOp diamond;
            diamond.kind = ShapeOp::Kind::Diamond;
            diamond.cx = c.x + c.dx * 10;
            diamond.cy = c.y + c.dy * 10;
            diamond.r = 2.2;
            diamond.width = 0.7;
            ops.push_back(diamond);
        }
    }
    return ops;
}

bool isBlack(const Colour& colour) {
    switch (colour.kind) {
        case Colour::Kind::Black: return true;
        case Colour::Kind::Grey: return colour.grey <= 0;
        case Colour::Kind::Rgb: return colour.r <= 0 && colour.g <= 0 && colour.b <= 0;
    }
    return true;
}

// White text for a dark background: every text outside the page's filled
// boxes (a grey callout keeps its black text), every rule and every shape.
void whiten(Page& page) {
    std::vector<const RRectOp*> boxes;
    for (const DrawOp& op : page.ops)
        if (const auto* box = std::get_if<RRectOp>(&op.body); box && !isBlack(box->fill)) boxes.push_back(box);
    const Colour white = Colour::fromGrey(1);
    for (DrawOp& op : page.ops) {
        if (auto* t = std::get_if<TextOp>(&op.body)) {
            bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const RRectOp* b) {
                return t->x >= b->x - 1 && t->x <= b->x + b->w && t->y >= b->y && t->y <= b->y + b->h + 2;
            });
            if (!inside) t->colour = white;
        } else if (auto* line = std::get_if<LineOp>(&op.body)) {
            line->colour = white;
        } else if (auto* shape = std::get_if<ShapeOp>(&op.body)) {
            shape->colour = white;
        }
    }
}

bool elementPage(const Page& page) { return !page.blank && page.el >= 0; }

// ---- preparing background pictures ----

using vips::Image;

using vips::step;

// A decoded picture as 8-bit sRGB, with alpha only when some of it is
// actually transparent (most photos are not, and opaque pixels resize
// without the premultiplying round trip).
struct Raster {
    Image image;
    int width = 0, height = 0;
    bool alpha = false;
};

Raster loadRaster(std::string_view bytes) {
    Raster raster;
    // Without the picture library the background reads as unreadable and is
    // left out, as one that can't be decoded is.
    if (!vips::start()) return raster;
    VipsImage* opened = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_ERROR,
                                                   "access", VIPS_ACCESS_RANDOM, nullptr);
    if (!opened) {
        vips_error_clear();
        return raster;
    }
    Image image(opened);
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB &&
        !step(image, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        }))
        return raster;
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
        !step(image, [](VipsImage* in, VipsImage** out) { return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr); }))
        return raster;
    if (vips_image_get_bands(image.get()) > 4 &&
        !step(image, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 4, nullptr); }))
        return raster;
    const int bands = vips_image_get_bands(image.get());
    if (bands != 3 && bands != 4) return raster;
    // Decoded once into memory: both sides are made from it.
    if (!step(image, [](VipsImage* in, VipsImage** out) {
            *out = vips_image_copy_memory(in);
            return *out ? 0 : -1;
        }))
        return raster;
    if (bands == 4) {
        VipsImage* band = nullptr;
        double least = 0;
        if (vips_extract_band(image.get(), &band, 3, nullptr) != 0) {
            vips_error_clear();
            return raster;
        }
        Image mask(band);
        if (vips_min(mask.get(), &least, nullptr) != 0) {
            vips_error_clear();
            return raster;
        }
        raster.alpha = least < 255;
        if (!raster.alpha &&
            !step(image, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); }))
            return raster;
    }
    raster.width = vips_image_get_width(image.get());
    raster.height = vips_image_get_height(image.get());
    if (raster.width <= 0 || raster.height <= 0) return raster;
    raster.image = std::move(image);
    return raster;
}

// Resizes; a transparent picture with its colour weighted by alpha, so that
// transparent pixels do not bleed their (meaningless) colour into the edges.
bool resize(Image& image, double hscale, double vscale, bool alpha) {
    auto scale = [&](VipsImage* in, VipsImage** out) {
        return vips_resize(in, out, hscale, "vscale", vscale, nullptr);
    };
    if (!alpha) return step(image, scale);
    return step(image, [](VipsImage* in, VipsImage** out) { return vips_premultiply(in, out, nullptr); }) &&
           step(image, scale) &&
           step(image, [](VipsImage* in, VipsImage** out) { return vips_unpremultiply(in, out, nullptr); }) &&
           step(image, [](VipsImage* in, VipsImage** out) { return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr); });
}

// Places the image at (x, y) on a canvas of exactly w × h: transparent
// around a transparent picture, white around an opaque one (which is what
// a transparent surround becomes on a background's white ground).
bool place(Image& image, int x, int y, int w, int h, bool alpha) {
    VipsArrayDouble* ground =
        alpha ? vips_array_double_newv(4, 0.0, 0.0, 0.0, 0.0) : vips_array_double_newv(3, 255.0, 255.0, 255.0);
    bool done = step(image, [&](VipsImage* in, VipsImage** out) {
        return vips_embed(in, out, x, y, w, h, "extend", VIPS_EXTEND_BACKGROUND, "background", ground, nullptr);
    });
    vips_area_unref(VIPS_AREA(ground));
    return done;
}

// The box a border picture is drawn in: a narrow picture is a strip in the
// outer margin, a wide one a strip above (or below) the text; anything else
// frames the page and keeps the whole box. `strip` tells which it became.
Box borderBox(const Background& bg, double aspect, Side side, Box box, const Box& frame, bool& strip) {
    strip = false;
    if (aspect < 0.4) {
        strip = true;
        if (side == Side::Recto) {
            double left = frame.x + frame.w + 4;
            return {left, box.y, box.x + box.w - left, box.h};
        }
        return {box.x, box.y, frame.x - 4 - box.x, box.h};
    }
    if (aspect > 2.5) {
        strip = true;
        if (bg.position == "bottom") {
            double top = frame.y + frame.h + 4;
            return {box.x, top, box.w, box.y + box.h - top};
        }
        return {box.x, box.y, box.w, frame.y - 4 - box.y};
    }
    return box;
}

// A background picture scaled into a canvas of cw × ch pixels: its samples
// (3 or 4 to a pixel), not yet mirrored, weakened or cut.
struct Scaled {
    int cw = 0, ch = 0, bands = 3;
    std::string samples;
};

std::optional<Scaled> scaleInto(const Background& bg, const Raster& source, int cw, int ch) {
    Image image;
    {
        VipsImage* copy = nullptr;
        if (vips_copy(source.image.get(), &copy, nullptr) != 0) {
            vips_error_clear();
            return std::nullopt;
        }
        image.reset(copy);
    }
    const double sw = source.width, sh = source.height;
    const bool alpha = source.alpha;
    if (bg.border() || bg.scale == "stretch") {
        if (!resize(image, cw / sw, ch / sh, alpha) || !place(image, 0, 0, cw, ch, alpha)) return std::nullopt;
    } else if (bg.scale == "fit") {
        double s = std::min(cw / sw, ch / sh);
        if (!resize(image, s, s, alpha)) return std::nullopt;
        int rw = vips_image_get_width(image.get()), rh = vips_image_get_height(image.get());
        if (!place(image, (cw - rw) / 2, (ch - rh) / 2, cw, ch, alpha)) return std::nullopt;
    } else {
        // Cover: the centre of the picture in the box's proportions, scaled.
        double cropW = sw, cropH = sh;
        if (sw / sh > static_cast<double>(cw) / ch)
            cropW = sh * cw / ch;
        else
            cropH = sw * ch / cw;
        int left = static_cast<int>(std::floor((sw - cropW) / 2)), top = static_cast<int>(std::floor((sh - cropH) / 2));
        int iw = std::clamp(static_cast<int>(std::lround(cropW)), 1, source.width - left);
        int ih = std::clamp(static_cast<int>(std::lround(cropH)), 1, source.height - top);
        if (!step(image, [&](VipsImage* in, VipsImage** out) {
                return vips_extract_area(in, out, left, top, iw, ih, nullptr);
            }))
            return std::nullopt;
        if (!resize(image, static_cast<double>(cw) / iw, static_cast<double>(ch) / ih, alpha) ||
            !place(image, 0, 0, cw, ch, alpha))
            return std::nullopt;
    }
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (!memory) {
        vips_error_clear();
        return std::nullopt;
    }
    Scaled scaled;
    scaled.cw = cw;
    scaled.ch = ch;
    scaled.bands = alpha ? 4 : 3;
    scaled.samples.assign(static_cast<const char*>(memory), size);
    g_free(memory);
    if (scaled.samples.size() != static_cast<std::size_t>(cw) * ch * scaled.bands) return std::nullopt;
    return scaled;
}

// Finishes one side's picture: mirrored, on white at the background's
// strength (or, for a border, transparent where the text frame is), grey
// when printing in black and white; a PNG for borders, else a JPEG.
std::optional<Picture> finish(const Background& bg, const Scaled& scaled, bool mirror, const Box& cut, bool grey) {
    const int cw = scaled.cw, ch = scaled.ch, inBands = scaled.bands;
    const int fx0 = static_cast<int>(cut.x), fy0 = static_cast<int>(cut.y);
    const int fx1 = static_cast<int>(cut.x + cut.w), fy1 = static_cast<int>(cut.y + cut.h);
    const int channels = grey ? 1 : 3;
    const bool png = bg.border();
    const int bands = png ? channels + 1 : channels;
    // Fixed point, 16 fractional bits: this runs over millions of pixels.
    const int strength = bg.border() ? 65536 : static_cast<int>(std::lround(bg.presence * 65536));
    std::string out(static_cast<std::size_t>(cw) * ch * bands, '\0');
    auto* from = reinterpret_cast<const unsigned char*>(scaled.samples.data());
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    for (int y = 0; y < ch; ++y) {
        const unsigned char* row = from + static_cast<std::size_t>(y) * cw * inBands;
        const bool cutRow = y >= fy0 && y < fy1;
        for (int x = 0; x < cw; ++x) {
            const unsigned char* p = row + static_cast<std::size_t>(mirror ? cw - 1 - x : x) * inBands;
            int r = p[0], g = p[1], b = p[2];
            int alpha = inBands == 4 ? p[3] : 255;
            if (png) {
                if (cutRow && x >= fx0 && x < fx1) alpha = 0;
            } else {
                // On white, at the background's strength: c' = 255 − (255 − c) × a.
                const std::int64_t a = static_cast<std::int64_t>(alpha) * strength / 255;
                r = 255 - static_cast<int>(((255 - r) * a + 32768) >> 16);
                g = 255 - static_cast<int>(((255 - g) * a + 32768) >> 16);
                b = 255 - static_cast<int>(((255 - b) * a + 32768) >> 16);
            }
            unsigned char* q = to + (static_cast<std::size_t>(y) * cw + x) * bands;
            if (grey) {
                // 0.299 R + 0.587 G + 0.114 B.
                q[0] = static_cast<unsigned char>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
            } else {
                q[0] = static_cast<unsigned char>(r);
                q[1] = static_cast<unsigned char>(g);
                q[2] = static_cast<unsigned char>(b);
            }
            if (png) q[channels] = static_cast<unsigned char>(alpha);
        }
    }

    Image result(vips_image_new_from_memory(out.data(), out.size(), cw, ch, bands, VIPS_FORMAT_UCHAR));
    if (!result) {
        vips_error_clear();
        return std::nullopt;
    }
    auto interpretation = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (!step(result, [&](VipsImage* in, VipsImage** o) {
            return vips_copy(in, o, "interpretation", interpretation, nullptr);
        }))
        return std::nullopt;
    void* buffer = nullptr;
    std::size_t length = 0;
    // Light PNG compression: the PDF writer inflates and compresses the
    // samples again anyway, and this runs before every layout.
    int status = png ? vips_pngsave_buffer(result.get(), &buffer, &length, "compression", 1, nullptr)
                     : vips_jpegsave_buffer(result.get(), &buffer, &length, "Q", 88, nullptr);
    if (status != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    Picture picture;
    picture.bytes.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    picture.type = png ? "image/png" : "image/jpeg";
    picture.aspect = static_cast<double>(cw) / ch;
    return picture;
}

// Prepared backgrounds of the last few layouts. The preview lays the book
// out again after every change, and rendering a background takes far longer
// than the layout itself; the picture, its settings and the page geometry
// decide the result, so those make the key.
struct Prepared {
    Pictures images;
    std::map<std::string, Box, std::less<>> boxes;
};

std::mutex preparedMutex;
std::list<std::pair<std::string, Prepared>> preparedCache;  // most recent first
constexpr std::size_t PREPARED_KEEP = 4;

std::string preparedKey(const Engine& e, const Background& bg, bool grey) {
    Json key = Json::array({bg.id, bg.kind, bg.extent, bg.scale, bg.position, bg.mirror, bg.presence, grey, e.W, e.H,
                            e.BLEED, e.top, e.bottom, e.inside, e.outside, bg.image.size(),
                            std::hash<std::string_view>{}(bg.image)});
    return key.dump();
}

// A copy: another layout may push the entry out while this one uses it.
std::optional<Prepared> recall(const std::string& key) {
    std::lock_guard lock(preparedMutex);
    for (auto it = preparedCache.begin(); it != preparedCache.end(); ++it)
        if (it->first == key) {
            preparedCache.splice(preparedCache.begin(), preparedCache, it);
            return preparedCache.front().second;
        }
    return std::nullopt;
}

void remember(const std::string& key, const Prepared& prepared) {
    std::lock_guard lock(preparedMutex);
    preparedCache.emplace_front(key, prepared);
    if (preparedCache.size() > PREPARED_KEEP) preparedCache.pop_back();
}

// Both sides' pictures of one background, with the boxes they go in. The
// scaled picture is shared between the sides when their boxes are the same
// size, and so is the finished one when nothing differs between them.
void prepareBackground(const Engine& e, const Background& bg, const Raster& source, bool grey,
                       PrintResources& resources) {
    std::optional<Scaled> scaled;
    std::optional<Picture> last;
    bool lastShared = false;
    for (Side side : {Side::Recto, Side::Verso}) {
        Box box = imageBox(e, bg.extent, side, false);
        const double frameX = (side == Side::Recto ? e.inside : e.outside) - 7;
        const Box frame{frameX, e.top - 7, e.colW + 14, e.bottom - e.top + 14};
        bool strip = false;
        if (bg.border())
            box = borderBox(bg, static_cast<double>(source.width) / source.height, side, box, frame, strip);
        if (box.w <= 2 || box.h <= 2) continue;

        const double k = std::min(300.0 / 72, 3600 / box.w);
        const int cw = std::max(1, static_cast<int>(std::lround(box.w * k)));
        const int ch = std::max(1, static_cast<int>(std::lround(box.h * k)));
        const bool mirror = bg.mirror && side == Side::Verso;
        const bool cutOut = bg.border() && !strip;
        const bool same = scaled && scaled->cw == cw && scaled->ch == ch;
        std::optional<Picture> picture;
        if (same && lastShared && !mirror && !cutOut) {
            picture = last;
        } else {
            if (!same) scaled = scaleInto(bg, source, cw, ch);
            if (!scaled) continue;
            Box cut{};
            if (cutOut) {
                double x0 = std::clamp(std::round((frame.x - box.x) * k), 0.0, static_cast<double>(cw));
                double y0 = std::clamp(std::round((frame.y - box.y) * k), 0.0, static_cast<double>(ch));
                double x1 = std::clamp(std::round((frame.x + frame.w - box.x) * k), 0.0, static_cast<double>(cw));
                double y1 = std::clamp(std::round((frame.y + frame.h - box.y) * k), 0.0, static_cast<double>(ch));
                cut = {x0, y0, x1 - x0, y1 - y0};
            }
            picture = finish(bg, *scaled, mirror, cut, grey);
        }
        if (!picture) continue;
        last = picture;
        lastShared = !mirror && !cutOut;
        std::string key = backgroundKey(bg.id, side);
        resources.images[key] = std::move(*picture);
        resources.boxes[key] = box;
        if (bg.extent == "bleed") resources.needsBleed = true;
    }
}

// ---- running heads and folios ----

}  // namespace

double trimSafeIn(const Engine& engine) {
    const Json& always = member(engine.model, "bleedAlways");
    bool bleeds = engine.res.needsBleed || (always.is_boolean() && always.get<bool>());
    return bleeds ? 0.375 : 0.25;
}

namespace {

std::string roman(int n) {
    static const std::pair<int, const char*> DIGITS[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                         {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                         {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                         {1, "i"}};
    std::string out;
    for (const auto& [value, digits] : DIGITS)
        while (n >= value) {
            out += digits;
            n -= value;
        }
    return out;
}

// Draws the running texts and page numbers of a page in the body family's
// regular face, falling back glyph by glyph to the fallback family.
class Folio {
public:
    explicit Folio(Engine& engine) : sz(0.78 * engine.size), engine_(engine) {
        if (!engine.res.faces) return;
        std::string family = text(member(engine.model, "fonts"), "body", std::string(FALLBACK));
        face_ = engine.res.faces->face(family, false, false);
        fallback_ = engine.res.faces->face(FALLBACK, false, false);
        if (!face_) face_ = fallback_;
    }

    bool ready() const { return face_ && face_->font; }
    double capHeight() const { return face_->font->capHeight(); }

    const double sz;

    // A running text in spaced capitals, centred in the column: small
    // letters become capitals at 0.8 of the size and every character is
    // followed by a tenth of the size.
    void running(Page& page, const std::string& words, double baseline, bool boxed) {
        if (words.empty()) return;
        struct Piece {
            std::string t;
            const Face* face;
            double size, width;
        };
        std::vector<Piece> pieces;
        double total = 0;
        std::size_t pos = 0;
        while (pos < words.size()) {
            char32_t c = text::nextCodePoint(words, pos);
            std::string one;
            text::appendUtf8(one, c);
            double size = sz;
            if (u_islower(static_cast<UChar32>(c))) {
                one = text::toUpper(one);
                size = 0.8 * sz;
            }
            const Face* face = faceFor(one);
            double width = face->font->measure(one, size);
            pieces.push_back({one, face, size, width});
            total += width + 0.1 * sz;
        }
        total -= 0.1 * sz;
        double x = page.x + (engine_.colW - total) / 2;
        if (boxed) whiteBox(page, x, total, baseline);
        std::size_t first = page.ops.size();
        for (const Piece& piece : pieces) {
            draw(page, piece.t, piece.face, piece.size, x, baseline);
            x += piece.width + 0.1 * sz;
        }
        // Letter by letter on the page, the words as written for anyone
        // reading the text back.
        if (first < page.ops.size())
            if (auto* op = std::get_if<TextOp>(&page.ops[first].body)) {
                op->actual = words;
                op->spanOps = static_cast<int>(page.ops.size() - first);
            }
    }

    // The page's label at the outside corner (flush with the column's outer
    // edge) or centred in the column.
    void number(Page& page, double baseline, bool outside, bool boxed) {
        if (page.label.empty()) return;
        double width = face_->font->measure(page.label, sz);
        double x = page.x + (engine_.colW - width) / 2;
        if (outside) x = page.side == Side::Recto ? page.x + engine_.colW - width : page.x;
        if (boxed) whiteBox(page, x, width, baseline);
        draw(page, page.label, faceFor(page.label), sz, x, baseline);
    }

private:
    const Face* faceFor(const std::string& character) {
        std::size_t pos = 0;
        char32_t c = text::nextCodePoint(character, pos);
        if (face_->font->covers(c) || c == U' ') return face_;
        if (fallback_ && fallback_->font && fallback_->font->covers(c)) return fallback_;
        engine_.missing.insert(character);
        return face_;
    }

    void draw(Page& page, const std::string& t, const Face* face, double size, double x, double baseline) {
        if (t == " ") return;
        TextOp op;
        op.x = x;
        op.y = baseline;
        op.text = t;
        op.face = face->key;
        op.size = size;
        if (page.white) op.colour = Colour::fromGrey(1);
        page.ops.push_back(DrawOp{std::move(op), true, false});
    }

    // Keeps a picture border from running through the text.
    void whiteBox(Page& page, double x, double width, double baseline) {
        const double size = engine_.size;
        RRectOp box;
        box.x = x - 0.5 * size;
        box.y = baseline - 0.95 * size;
        box.w = width + size;
        box.h = 1.35 * size;
        box.r = 0;
        box.fill = Colour::fromGrey(1);
        box.noStroke = true;
        page.ops.push_back(DrawOp{box, true, false});
    }

    Engine& engine_;
    const Face* face_ = nullptr;
    const Face* fallback_ = nullptr;
};

}  // namespace

PrintResources::Box imageBox(const Engine& e, std::string_view extent, Side side, bool spread) {
    bool verso = side == Side::Verso;
    if (extent == "bleed") return {verso ? -e.BLEED : 0, -e.BLEED, e.W + e.BLEED, e.H + 2 * e.BLEED};
    if (extent == "safe") {
        double g = spread ? 0 : SAFE_GUTTER;
        return {verso ? SAFE : g, SAFE, e.W - SAFE - g, e.H - 2 * SAFE};
    }
    return {verso ? e.outside : e.inside, e.top, e.colW, e.bottom - e.top};
}

void paintBackgrounds(Engine& engine) {
    const auto all = backgroundsOf(engine.model);
    if (all.empty()) return;
    const std::size_t count = engine.pages.size();

    // Blank pages and pages without an element borrow the page background of
    // the nearest element page before them, else of the nearest one after.
    auto pageBackground = [&](int el) { return chosen(all, elementAt(engine, el), "page"); };
    std::vector<int> before(count, -1), after(count, -1);
    for (std::size_t i = 0, last = static_cast<std::size_t>(-1); i < count; ++i) {
        if (elementPage(engine.pages[i])) last = i;
        before[i] = last == static_cast<std::size_t>(-1) ? -1 : engine.pages[last].el;
    }
    for (std::size_t i = count, next = count; i-- > 0;) {
        if (elementPage(engine.pages[i])) next = i;
        after[i] = next == count ? -1 : engine.pages[next].el;
    }

    for (std::size_t i = 0; i < count; ++i) {
        Page& page = engine.pages[i];
        const Background* pageBg = nullptr;
        const Background* headingBg = nullptr;
        const Background* borderBg = nullptr;
        if (elementPage(page)) {
            const Json& element = elementAt(engine, page.el);
            pageBg = chosen(all, element, "page");
            if (page.first) headingBg = chosen(all, element, "heading");
            borderBg = chosen(all, element, "border");
        } else if (before[i] >= 0 && pageBackground(before[i])) {
            pageBg = pageBackground(before[i]);
        } else if (after[i] >= 0) {
            pageBg = pageBackground(after[i]);
        }

        std::vector<DrawOp> under;
        auto paintUnder = [&](const Background* bg) {
            if (!bg) return;
            std::string key = backgroundKey(bg->id, page.side);
            auto box = engine.res.boxes.find(key);
            if (engine.res.images.count(key) && box != engine.res.boxes.end()) {
                const Box& b = box->second;
                ImageOp image;
                image.key = key;
                image.x = b.x;
                image.y = b.y;
                image.w = b.w;
                image.h = b.h;
                under.push_back(DrawOp{image, false, false});
            } else if (bg->white && !bg->border()) {
                // White text needs a dark page even without its picture.
                Box b = imageBox(engine, bg->extent, page.side, false);
                RRectOp dark;
                dark.x = b.x;
                dark.y = b.y;
                dark.w = b.w;
                dark.h = b.h;
                dark.r = 0;
                dark.fill = Colour::fromGrey(0);
                dark.noStroke = true;
                under.push_back(DrawOp{dark, false, false});
            }
        };
        paintUnder(pageBg);
        paintUnder(headingBg);
        if (!under.empty()) page.ops.insert(page.ops.begin(), under.begin(), under.end());

        if (borderBg && (page.first || borderBg->where != "openings")) {
            if (!borderBg->preset.empty()) {
                for (OpBody& op : presetBorder(engine, borderBg->preset, page.side))
                    page.ops.push_back(DrawOp{std::move(op), false, false});
                page.frame = "lines";
            } else {
                std::string key = backgroundKey(borderBg->id, page.side);
                auto box = engine.res.boxes.find(key);
                if (engine.res.images.count(key) && box != engine.res.boxes.end()) {
                    const Box& b = box->second;
                    ImageOp image;
                    image.key = key;
                    image.x = b.x;
                    image.y = b.y;
                    image.w = b.w;
                    image.h = b.h;
                    page.ops.push_back(DrawOp{image, false, false});
                    page.frame = "picture";
                }
            }
        }

        if ((pageBg && pageBg->white) || (headingBg && headingBg->white)) {
            page.white = true;
            whiten(page);
        }
    }
}

Status prepareBackgrounds(const Json& model, PrintResources& resources) {
    const auto all = backgroundsOf(model);
    if (all.empty()) return ok();
    // Only backgrounds some element uses are drawn, so only they are worth
    // the rendering (two full-page rasters each).
    std::set<std::string, std::less<>> used;
    const Json& elements = member(model, "elements");
    if (elements.is_array())
        for (const Json& element : elements)
            for (const char* kind : {"page", "heading", "border"}) {
                std::string id = text(member(element, "bg"), kind);
                if (!id.empty()) used.insert(id);
            }
    const Engine geometry(model, resources);
    const bool grey = !isTrue(model, "colorImages");
    for (const auto& [id, bg] : all) {
        if (!used.count(id) || bg.image.empty() || !bg.preset.empty()) continue;
        const std::string cacheKey = preparedKey(geometry, bg, grey);
        if (std::optional<Prepared> done = recall(cacheKey)) {
            for (const auto& [key, picture] : done->images) resources.images[key] = picture;
            for (const auto& [key, box] : done->boxes) resources.boxes[key] = box;
            if (!done->images.empty() && bg.extent == "bleed") resources.needsBleed = true;
            continue;
        }
        PrintResources made;
        if (std::optional<std::string> bytes = dataAddressBytes(bg.image)) {
            Raster source = loadRaster(*bytes);
            // A picture that can't be read is left out; the book still prints.
            if (source.image) prepareBackground(geometry, bg, source, grey, made);
        }
        Prepared prepared{made.images, made.boxes};
        remember(cacheKey, prepared);
        for (auto& [key, picture] : made.images) resources.images[key] = std::move(picture);
        for (const auto& [key, box] : made.boxes) resources.boxes[key] = box;
        if (made.needsBleed) resources.needsBleed = true;
    }
    return ok();
}

std::map<std::string, std::string> decorate(Engine& engine) {
    const Json& model = engine.model;
    const std::size_t count = engine.pages.size();
    // Decorating twice must not draw everything twice.
    for (Page& page : engine.pages)
        std::erase_if(page.ops, [](const DrawOp& op) { return op.deco; });

    // Labels: arabic from the first chapter's opening page (or from the first
    // page), lower-case roman before it.
    std::size_t start = 0;
    if (text(model, "pageNumbering") != "initial") {
        const Json& elements = member(model, "elements");
        if (elements.is_array())
            for (std::size_t el = 0; el < elements.size() && el < engine.startPage.size(); ++el)
                if (isTrue(elements[el], "isStart") && engine.startPage[el] >= 0 &&
                    static_cast<std::size_t>(engine.startPage[el]) < count) {
                    start = static_cast<std::size_t>(engine.startPage[el]);
                    break;
                }
    }
    for (std::size_t i = 0; i < count; ++i)
        engine.pages[i].label = i >= start ? std::to_string(i - start + 1) : roman(static_cast<int>(i) + 1);
    std::map<std::string, std::string> labels;
    for (std::size_t el = 0; el < engine.startPage.size(); ++el) {
        int first = engine.startPage[el];
        std::string id = text(elementAt(engine, static_cast<int>(el)), "id");
        if (first >= 0 && static_cast<std::size_t>(first) < count && !id.empty())
            labels[id] = engine.pages[static_cast<std::size_t>(first)].label;
    }

    const Json header = hfSettings(member(model, "header"));
    const std::string vh = text(header, "vh", "none"), rh = text(header, "rh", "none");
    const std::string vf = text(header, "vf", "none"), rf = text(header, "rf", "none");
    const std::string numberAt = text(header, "number", "foot-center");
    const bool numberOpenings = !member(header, "opening").is_boolean() || header["opening"].get<bool>();

    Folio folio(engine);
    if (!folio.ready()) return labels;
    const double sz = folio.sz;
    const double headDefault = std::min(engine.top - 0.6 * sz, std::max(0.55 * engine.top, 18 + 0.75 * sz));
    const double footDefault = engine.H - std::max(0.45 * (engine.H - engine.bottom), 27.0);
    // Print services want running heads and folios this far inside the
    // trim: 0.375 in when the pages bleed (the cut may wander further), else
    // 0.25 in. Heads are capitals and figures, so their ink rises to the cap
    // height; folios and feet sit on their baseline. This wins over the
    // margins: a head too near the text is better than one cut off.
    const double safe = (trimSafeIn(engine) * 72);
    const double headLeast = safe + folio.capHeight() * sz;
    const double footMost = engine.H - safe;
    const Json& book = member(model, "book");

    for (std::size_t i = 0; i < count; ++i) {
        Page& page = engine.pages[i];
        if (page.blank || page.el < 0 || page.picture) continue;
        const Json& element = elementAt(engine, page.el);
        if (!isTrue(element, "headers")) continue;

        double head = headDefault, foot = footDefault;
        if (page.frame == "lines") {
            head = std::min(engine.top - 0.6 * sz, std::max(head, SAFE + 10 + 0.75 * sz));
            foot = std::max(engine.bottom + 1.2 * sz, std::min(foot, engine.H - SAFE - 10 - 0.25 * sz));
        }
        head = std::max(head, headLeast);
        foot = std::min(foot, footMost);
        const bool verso = page.side == Side::Verso;
        auto slotText = [&](const std::string& slot) -> std::string {
            if (slot == "none") return "";
            if (!isTrue(element, "bodyMatter")) return text(member(element, "head"), "title");
            if (slot == "author") return text(element, "runAuthor", text(book, "author"));
            if (slot == "chapter") {
                // Untitled chapters are known by their label ("Chapter 3"),
                // so the recto never goes bare.
                std::string title = text(member(element, "head"), "title");
                return title.empty() ? text(member(element, "head"), "label") : title;
            }
            return text(element, "runTitle", text(book, "title"));
        };
        const std::string headText = page.first ? "" : slotText(verso ? vh : rh);
        const std::string footText = page.first ? "" : slotText(verso ? vf : rf);
        const bool boxed = page.frame == "picture" && !page.white;
        folio.running(page, headText, head, boxed);
        folio.running(page, footText, foot, boxed);

        if (numberAt == "none" || (page.first && !numberOpenings)) continue;
        bool atHead = false, outside = true;
        if (page.first) {
            outside = numberAt == "foot-outside";
        } else if (numberAt == "head-outside") {
            atHead = true;
        } else {
            outside = !(numberAt == "foot-center" && footText.empty());
        }
        folio.number(page, atHead ? head : foot, outside, boxed);
    }
    return labels;
}

}  // namespace orvelle::print
