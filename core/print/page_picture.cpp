/*
 * Renders one page of a print layout to a PNG with cairo by replaying the page's draw operations
 * in order on a white RGB surface. pagePicture sizes the surface from the trim, the bleed and the
 * scale, and turns off hinting with grey antialiasing. It then passes each DrawOp to a Painter,
 * which saves and restores cairo state around every op and dispatches on the op's kind. For the
 * life of one page the Painter caches cairo font faces by FontFace and decoded surfaces by image
 * key, so a repeated font or picture is built once. Font faces come from the font's own bytes
 * through one process-wide FreeType library, guarded by a mutex, and each face keeps its font
 * alive until cairo releases it.
 */
#include "core/print/page_picture.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "core/print/pdf_images.h"
#include "core/print/cairo_face.h"

namespace orvelle::print {

namespace {

// Distance, as a fraction of the radius, at which roundedRect puts each corner's Bézier control
// points from the corner's ends; with r = 10 they sit 5.523 away.
constexpr double KAPPA = 0.5523;

// One FreeType library for the process; FreeType wants face creation and
// disposal on one library serialised.
std::mutex& freetypeMutex() {
    // A function-local static, so every caller gets the same mutex, built once on first use.
    static std::mutex mutex;
    return mutex;
}

FT_Library freetype() {
    // The lambda runs once. If FreeType fails to start, the library stays null for the rest of the
    // process and cairoFace returns null without retrying.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        return lib;
    }();
    return library;
}

// cairo tells user-data slots apart by the key's address, not by its contents.
const cairo_user_data_key_t FACE_KEY{};

// FreeType reads glyphs from the font's bytes for as long as cairo keeps the
// face, which may outlive the painter (cairo caches fonts): the face holds on
// to the font until cairo lets it go.
struct HeldFace {
    FT_Face face = nullptr;
    // Shared ownership keeps alive the bytes that FT_New_Memory_Face reads in place.
    std::shared_ptr<const FontFace> font;
};

// Runs as cairo's user-data destructor when the face is finally destroyed, or directly on
// cairoFace's failure path. Deleting the HeldFace drops its reference to the font after FreeType
// is done with the bytes.
void releaseFace(void* data) {
    auto* held = static_cast<HeldFace*>(data);
    {
        std::lock_guard lock(freetypeMutex());
        FT_Done_Face(held->face);
    }
    delete held;
}

// A cairo face over the font's own bytes. Null when FreeType cannot read them.
cairo_font_face_t* cairoFace(const std::shared_ptr<const FontFace>& font) {
    // The HeldFace exists before the FreeType face so that the font reference is already attached.
    // Each failure below frees it exactly once.
    auto* held = new HeldFace{nullptr, font};
    {
        std::lock_guard lock(freetypeMutex());
        FT_Library lib = freetype();
        const std::string& bytes = font->bytes();
        // Face index 0 takes the first face of the font data.
        if (!lib || FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                       static_cast<FT_Long>(bytes.size()), 0, &held->face) != 0) {
            delete held;
            return nullptr;
        }
    }
    // Unhinted outlines, to match the hinting-off font options that pagePicture sets.
    cairo_font_face_t* out = cairo_ft_font_face_create_for_ft_face(held->face, FT_LOAD_NO_HINTING);
    // Short-circuit order matters. When either check fails, releaseFace is not attached as a
    // destructor, so destroying the cairo face leaves the FreeType face and the HeldFace to the
    // explicit releaseFace call.
    if (cairo_font_face_status(out) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(out, &FACE_KEY, held, releaseFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(out);
        releaseFace(held);
        return nullptr;
    }
    return out;
}

// Black, and any kind that falls out of the switch, paints opaque black. Grey uses its one value
// for all three channels.
void setSource(cairo_t* cr, const Colour& c) {
    switch (c.kind) {
        case Colour::Kind::Rgb: cairo_set_source_rgb(cr, c.r, c.g, c.b); return;
        case Colour::Kind::Grey: cairo_set_source_rgb(cr, c.grey, c.grey, c.grey); return;
        case Colour::Kind::Black: break;
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
}

// Cubic corners, as the PDF's clip paths.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is clamped to half the shorter side and to at least zero. With w = 20, h = 8 and
    // r = 6 it becomes 4, so the short sides are all curve. The path starts just past the top-left
    // corner and runs clockwise on the y-down page.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    double k = KAPPA * r;
    cairo_new_path(cr);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + w - r, y);
    cairo_curve_to(cr, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    cairo_line_to(cr, x + w, y + h - r);
    cairo_curve_to(cr, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    cairo_line_to(cr, x + r, y + h);
    cairo_curve_to(cr, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    cairo_line_to(cr, x, y + r);
    cairo_curve_to(cr, x, y + r - k, x + r - k, y, x + r, y);
    cairo_close_path(cr);
}

// Quadratic corners, as filled boxes are drawn everywhere.
void quadRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Each corner is a quadratic curve whose control point is the box corner, raised to a cubic by
    // putting the cubic's controls 2/3 of the way from each end toward that point. With r = 10,
    // the top-right corner's first control lies 6.67 along the top edge from its start.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    auto corner = [&](double ax, double ay, double cx, double cy, double bx, double by) {
        constexpr double T = 2.0 / 3.0;
        cairo_curve_to(cr, ax + (cx - ax) * T, ay + (cy - ay) * T, bx + (cx - bx) * T, by + (cy - by) * T, bx, by);
    };
    cairo_new_path(cr);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + w - r, y);
    corner(x + w - r, y, x + w, y, x + w, y + r);
    cairo_line_to(cr, x + w, y + h - r);
    corner(x + w, y + h - r, x + w, y + h, x + w - r, y + h);
    cairo_line_to(cr, x + r, y + h);
    corner(x + r, y + h, x, y + h, x, y + h - r);
    cairo_line_to(cr, x, y + r);
    corner(x, y + r, x, y, x + r, y);
    cairo_close_path(cr);
}

// Deleter, so a Surface destroys its cairo surface when it goes out of scope.
struct SurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// Decoded pixels as a cairo surface (premultiplied ARGB).
Surface surfaceOf(const Pixels& p) {
    // A failed creation (for example, a size cairo refuses) yields null, and picture caches that
    // null.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    fillSurface(surface, p);
    return Surface(surface);
}

// The closure is the std::string that pagePicture passes in; each chunk of PNG output is appended
// to it.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Paints one page's ops onto a context it does not own. The font faces and surfaces it caches last
// only as long as the Painter.
class Painter {
public:
    Painter(cairo_t* cr, const PrintLayout& layout, const FaceSet& faces) : cr_(cr), layout_(layout), faces_(faces) {}
    // Drops only the Painter's own reference to each face. A face that cairo still caches lives on
    // until cairo releases it and releaseFace runs. Null entries record faces that could not be
    // built.
    ~Painter() {
        for (auto& [font, face] : cairoFaces_)
            if (face) cairo_font_face_destroy(face);
    }

    // The save/restore pair keeps each op's clip, transform, source and line width from leaking
    // into the next op. The image and edge ops rely on this because they clip and translate.
    void paint(const DrawOp& op) {
        cairo_save(cr_);
        std::visit([&](const auto& body) { draw(body); }, op.body);
        cairo_restore(cr_);
    }

private:
    // When the face is not in the set, or cairo cannot build it from the font bytes, the text goes
    // through cairo's toy API. Otherwise the glyphs are placed by hand from the shaped run, so
    // positions follow the shaping exactly.
    void draw(const TextOp& op) {
        const Face* face = faces_.find(op.face);
        cairo_font_face_t* cface = face ? cairoFaceOf(face->font) : nullptr;
        setSource(cr_, op.colour);
        if (!cface) {
            // The font is not at hand: a plain serif keeps the words readable.
            cairo_select_font_face(cr_, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr_, op.size);
            cairo_move_to(cr_, op.x, op.y);
            cairo_show_text(cr_, op.text.c_str());
            return;
        }
        ShapedRun shaped;
        // The op's own run is used when it has one; otherwise the text is shaped now into the
        // local, which outlives every use of the reference.
        const ShapedRun& run = op.run.empty() ? (shaped = face->font->shape(op.text)) : op.run;
        if (run.empty()) return;
        cairo_set_font_face(cr_, cface);
        cairo_matrix_t matrix;
        // A stand-in italic leans as the PDF's text matrix makes it lean.
        cairo_matrix_init(&matrix, op.size, 0, face->faux ? -FAUX_SLANT * op.size : 0, op.size, 0, 0);
        cairo_set_font_matrix(cr_, &matrix);
        double unit = op.size / face->font->unitsPerEm();
        std::vector<cairo_glyph_t> glyphs;
        glyphs.reserve(run.glyphs.size());
        double pen = op.x;
        for (const ShapedGlyph& g : run.glyphs) {
            // Font units are scaled by size / unitsPerEm. With size 12 and 1000 units, an advance
            // of 500 moves the pen 6 points. The y offset is subtracted because font y grows
            // upward and the page's y grows downward.
            glyphs.push_back(cairo_glyph_t{g.id, pen + g.xOffset * unit, op.y - g.yOffset * unit});
            pen += g.advance * unit;
        }
        cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    }

    void draw(const LineOp& op) {
        setSource(cr_, op.colour);
        cairo_set_line_width(cr_, op.width);
        cairo_move_to(cr_, op.x1, op.y1);
        cairo_line_to(cr_, op.x2, op.y2);
        cairo_stroke(cr_);
    }

    // Outline only, stroked at op.width. For a square and a diamond, r is the distance from the
    // centre to an edge or a tip.
    void draw(const ShapeOp& op) {
        setSource(cr_, op.colour);
        cairo_set_line_width(cr_, op.width);
        cairo_new_path(cr_);
        switch (op.kind) {
            case ShapeOp::Kind::Circle: cairo_arc(cr_, op.cx, op.cy, op.r, 0, 2 * M_PI); break;
            case ShapeOp::Kind::Diamond:
                cairo_move_to(cr_, op.cx, op.cy - op.r);
                cairo_line_to(cr_, op.cx + op.r, op.cy);
                cairo_line_to(cr_, op.cx, op.cy + op.r);
                cairo_line_to(cr_, op.cx - op.r, op.cy);
                cairo_close_path(cr_);
                break;
            case ShapeOp::Kind::Square: cairo_rectangle(cr_, op.cx - op.r, op.cy - op.r, 2 * op.r, 2 * op.r); break;
        }
        cairo_stroke(cr_);
    }

    // Filled with op.fill. Unless noStroke is set, it is then outlined in black at 0.6 points;
    // fill_preserve keeps the path for that stroke.
    void draw(const RRectOp& op) {
        quadRoundedRect(cr_, op.x, op.y, op.w, op.h, op.r);
        setSource(cr_, op.fill);
        if (op.noStroke) {
            cairo_fill(cr_);
            return;
        }
        cairo_fill_preserve(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_set_line_width(cr_, 0.6);
        cairo_stroke(cr_);
    }

    // A picture that is missing or cannot be decoded, or an empty box, draws nothing. The optional
    // clip uses cubic corners, and the whole width of the image (0…1) fills the box.
    void draw(const ImageOp& op) {
        cairo_surface_t* surface = picture(op.key);
        if (!surface || op.w <= 0 || op.h <= 0) return;
        if (op.clip) {
            roundedRect(cr_, op.clip->x, op.clip->y, op.clip->w, op.clip->h, op.clip->r);
            cairo_clip(cr_);
        }
        placeInto(surface, 0, 1, op.x, op.y, op.w, op.h);
    }

    void draw(const EdgeOp& op) {
        // Edge pictures live under the "edge:" prefix in the layout's images. The box clip keeps
        // the padded area around the slice from spilling out, and the u values are reordered so a
        // reversed pair still gives a positive slice.
        cairo_surface_t* surface = picture(std::string("edge:") + op.src);
        if (!surface || op.w <= 0 || op.h <= 0) return;
        cairo_rectangle(cr_, op.x, op.y, op.w, op.h);
        cairo_clip(cr_);
        placeInto(surface, std::min(op.u0, op.u1), std::max(op.u0, op.u1), op.x, op.y, op.w, op.h);
    }

    // Draws the part u0…u1 of the surface's width into the box.
    void placeInto(cairo_surface_t* surface, double u0, double u1, double x, double y, double w, double h) {
        // Translates to the box, then scales so that sliceW × height source pixels cover w × h.
        // The source offset −u0·width brings the slice's start to the origin. With width 400, u0
        // 0.25, u1 0.5 and w 50: sliceW is 100, the source shifts by −100 and x scales by 0.5. PAD
        // extends the edge pixels so filtering at the slice border does not fade in transparency.
        double width = cairo_image_surface_get_width(surface);
        double height = cairo_image_surface_get_height(surface);
        // At least half a pixel of the source, so a thin slice still shows.
        double sliceW = std::max(0.5, (u1 - u0) * width);
        cairo_translate(cr_, x, y);
        cairo_scale(cr_, w / sliceW, h / height);
        cairo_set_source_surface(cr_, surface, -u0 * width, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr_, 0, 0, sliceW, height);
        cairo_fill(cr_);
    }

    // Uses pixels the layout has already decoded when present, and decodes the bytes otherwise. A
    // failure is cached as null too, so each key is tried only once per page.
    cairo_surface_t* picture(const std::string& key) {
        auto cached = surfaces_.find(key);
        if (cached != surfaces_.end()) return cached->second.get();
        Surface surface;
        auto found = layout_.images.find(key);
        if (found != layout_.images.end()) {
            if (found->second.pixels)
                surface = surfaceOf(*found->second.pixels);
            else if (auto pixels = decodePicture(found->second.bytes))
                surface = surfaceOf(*pixels);
        }
        return surfaces_.emplace(key, std::move(surface)).first->second.get();
    }

    // Keyed by the FontFace's address. A null result is cached, so a font FreeType cannot read is
    // not retried for later text.
    cairo_font_face_t* cairoFaceOf(const std::shared_ptr<const FontFace>& font) {
        auto found = cairoFaces_.find(font.get());
        if (found != cairoFaces_.end()) return found->second;
        cairo_font_face_t* face = cairoFace(font);
        cairoFaces_.emplace(font.get(), face);
        return face;
    }

    cairo_t* cr_;
    const PrintLayout& layout_;
    const FaceSet& faces_;
    // Each non-null entry holds one reference, released in the destructor.
    std::map<const FontFace*, cairo_font_face_t*> cairoFaces_;
    std::map<std::string, Surface> surfaces_;
};

}  // namespace

// Each call builds a new face whose reference goes to the caller, outside any Painter cache.
cairo_font_face_t* cairoFontFace(const std::shared_ptr<const FontFace>& font) { return cairoFace(font); }

// The surface must be an ARGB32 image surface at least p.width × p.height in size. One channel is
// read as grey and any other count as three samples per pixel, and an empty alpha means opaque.
// Colour is premultiplied with rounding, so r = 200 at a = 128 stores (25600 + 127) / 255 = 100.
// The flush before and mark_dirty after bracket the direct writes so that cairo sees them.
void fillSurface(cairo_surface_t* surface, const Pixels& p) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < p.width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * p.width + x;
            unsigned r, g, b;
            if (p.channels == 1) {
                r = g = b = static_cast<unsigned char>(p.samples[i]);
            } else {
                r = static_cast<unsigned char>(p.samples[i * 3]);
                g = static_cast<unsigned char>(p.samples[i * 3 + 1]);
                b = static_cast<unsigned char>(p.samples[i * 3 + 2]);
            }
            unsigned a = p.alpha.empty() ? 255 : static_cast<unsigned char>(p.alpha[i]);
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
            // Packed as one native 32-bit word, which is how cairo lays out ARGB32.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
}

Result<std::string> pagePicture(const PrintLayout& layout, int index, const FaceSet& faces,
                                const PagePictureOptions& options) {
    if (index < 0 || index >= static_cast<int>(layout.pages.size()))
        return fail("There is no page " + std::to_string(index + 1) + ".");
    const Page& page = layout.pages[index];
    // A negative bleed counts as none, and a scale that is not positive counts as 1.
    double b = std::max(0.0, options.bleed);
    double scale = options.scale > 0 ? options.scale : 1;
    // The bleed is added once across (outer side only) and twice down. With W 420, H 595, bleed 9
    // and scale 2, the picture is 858 × 1226 pixels. Each side is at least 1.
    int width = std::max(1, static_cast<int>(std::lround((layout.W + b) * scale)));
    int height = std::max(1, static_cast<int>(std::lround((layout.H + 2 * b) * scale)));
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("That page is too large to show.");
    cairo_t* cr = cairo_create(surface.get());
    // RGB24 has no alpha, so this white paint is the opaque paper under every op.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    cairo_font_options_t* fontOptions = cairo_font_options_create();
    // No hinting and no hinted metrics, so glyphs land where the shaped advances put them rather
    // than on the pixel grid.
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, fontOptions);
    cairo_font_options_destroy(fontOptions);

    cairo_scale(cr, scale, scale);
    // The bleed of a verso page lies on its left, as in the PDF.
    cairo_translate(cr, b > 0 && index % 2 == 1 ? b : 0, b);
    {
        // The inner scope destroys the painter, and with it its face and surface caches, before
        // the context is destroyed.
        Painter painter(cr, layout, faces);
        for (const DrawOp& op : page.ops) painter.paint(op);
    }
    cairo_destroy(cr);
    // Makes sure all drawing has reached the pixels before the PNG is encoded.
    cairo_surface_flush(surface.get());
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), appendPng, &png) != CAIRO_STATUS_SUCCESS)
        return fail("That page couldn’t be drawn.");
    return png;
}

}  // namespace orvelle::print
