/*
 * Turns a PrintLayout into PDF bytes. Writer::run reserves the catalog, page tree and info objects
 * and writes each page in turn. Only after the last page does it write the fonts, once PdfFonts
 * has seen every glyph drawn. Each page's content stream is built in content_: text ops share one
 * lazily opened text object that any other op closes, and layout y, which grows downward, is
 * flipped as H_ - y. Pictures are embedded once per key and runs shaped once per font and text,
 * across all pages.
 */
#include "core/print/pdf_writer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/base/text.h"
#include "core/print/pdf_fonts.h"
#include "core/print/pdf_images.h"
#include "core/print/pdf_objects.h"

namespace orvelle::print {

namespace {

// The control distance of a cubic Bézier that draws a quarter circle.
constexpr double KAPPA = 0.5523;

std::string num(double v) { return pdfNumber(v); }

// Black, and any kind the switch does not name, fills with 0 g.
std::string fillColour(const Colour& c) {
    switch (c.kind) {
        case Colour::Kind::Rgb: return num(c.r) + " " + num(c.g) + " " + num(c.b) + " rg";
        case Colour::Kind::Grey: return num(c.grey) + " g";
        case Colour::Kind::Black: break;
    }
    return "0 g";
}

std::string strokeColour(const Colour& c) {
    switch (c.kind) {
        case Colour::Kind::Rgb: return num(c.r) + " " + num(c.g) + " " + num(c.b) + " RG";
        case Colour::Kind::Grey: return num(c.grey) + " G";
        case Colour::Kind::Black: break;
    }
    return "0 G";
}

// Writes four uppercase hex digits of the low 16 bits, so 0x1F6 gives 01F6. Glyph ids are written
// this way as two-byte codes.
std::string hex4(unsigned v) {
    // Every glyph drawn goes through here: digits by hand, not printf.
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    return {DIGITS[(v >> 12) & 0xF], DIGITS[(v >> 8) & 0xF], DIGITS[(v >> 4) & 0xF], DIGITS[v & 0xF]};
}

// UTF-8 text as the hexadecimal of its UTF-16BE form, for PDF text strings.
std::string utf16Hex(std::string_view s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t c = text::nextCodePoint(s, pos);
        // A code point above U+FFFF becomes a surrogate pair. For U+1F600, subtracting 0x10000
        // leaves 0xF600, giving D83D and then DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += hex4(0xD800 + (c >> 10));
            out += hex4(0xDC00 + (c & 0x3FF));
        } else {
            out += hex4(c);
        }
    }
    return out;
}

// A rounded rectangle in PDF coordinates (x, y the lower-left corner) with
// cubic corners.
std::string roundedRect(double x, double y, double w, double h, double r) {
    // The radius is clamped between zero and half the smaller side. The path starts just after the
    // lower-left corner and runs counter-clockwise.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    double k = KAPPA * r;
    std::string p;
    p += num(x + r) + " " + num(y) + " m\n";
    p += num(x + w - r) + " " + num(y) + " l\n";
    p += num(x + w - r + k) + " " + num(y) + " " + num(x + w) + " " + num(y + r - k) + " " + num(x + w) + " " +
         num(y + r) + " c\n";
    p += num(x + w) + " " + num(y + h - r) + " l\n";
    p += num(x + w) + " " + num(y + h - r + k) + " " + num(x + w - r + k) + " " + num(y + h) + " " + num(x + w - r) +
         " " + num(y + h) + " c\n";
    p += num(x + r) + " " + num(y + h) + " l\n";
    p += num(x + r - k) + " " + num(y + h) + " " + num(x) + " " + num(y + h - r + k) + " " + num(x) + " " +
         num(y + h - r) + " c\n";
    p += num(x) + " " + num(y + r) + " l\n";
    p += num(x) + " " + num(y + r - k) + " " + num(x + r - k) + " " + num(y) + " " + num(x + r) + " " + num(y) +
         " c\nh\n";
    return p;
}

// The same with quadratic corners (as the page's canvas draws rounded boxes),
// each turned into the cubic PDF knows: control points two thirds of the
// way from each end to the corner.
std::string quadRoundedRect(double x, double y, double w, double h, double r) {
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    // For a quadratic from a through control c to b, the cubic's controls are a + 2/3 (c − a) and
    // b + 2/3 (c − b). With a = (10, 0), c = (12, 0) and b = (12, 2), they are (11.333, 0) and
    // (12, 0.667).
    auto corner = [](double ax, double ay, double cx, double cy, double bx, double by) {
        constexpr double T = 2.0 / 3.0;
        return num(ax + (cx - ax) * T) + " " + num(ay + (cy - ay) * T) + " " + num(bx + (cx - bx) * T) + " " +
               num(by + (cy - by) * T) + " " + num(bx) + " " + num(by) + " c\n";
    };
    std::string p;
    p += num(x + r) + " " + num(y) + " m\n";
    p += num(x + w - r) + " " + num(y) + " l\n";
    p += corner(x + w - r, y, x + w, y, x + w, y + r);
    p += num(x + w) + " " + num(y + h - r) + " l\n";
    p += corner(x + w, y + h - r, x + w, y + h, x + w - r, y + h);
    p += num(x + r) + " " + num(y + h) + " l\n";
    p += corner(x + r, y + h, x, y + h, x, y + h - r);
    p += num(x) + " " + num(y + r) + " l\n";
    p += corner(x, y + r, x, y, x + r, y);
    return p + "h\n";
}

// A picture keyed bg: or edge: is optional: if it fails to embed, the picture is dropped but the
// PDF is still written.
bool skippable(std::string_view key) { return key.rfind("bg:", 0) == 0 || key.rfind("edge:", 0) == 0; }

class Writer {
public:
    Writer(const PrintLayout& layout, const FaceSet& faces, const PdfOptions& options)
        : layout_(layout), faces_(faces), options_(options) {}

    Result<std::string> run() {
        // These are reserved first so that pages can name their parent before it is written.
        int catalog = file_.reserve();
        int pages = file_.reserve();
        int info = file_.reserve();
        std::vector<int> kids;
        int total = static_cast<int>(layout_.pages.size());
        auto last = std::chrono::steady_clock::now();
        for (int i = 0; i < total; ++i) {
            auto page = writePage(layout_.pages[i], i, pages);
            if (!page) return fail(page.error());
            kids.push_back(*page);
            auto now = std::chrono::steady_clock::now();
            // Progress is reported at most every 120 ms during the loop, and once more at the end
            // with total of total.
            if (options_.progress && now - last >= std::chrono::milliseconds(120)) {
                options_.progress(i + 1, total);
                last = now;
            }
        }
        // This must follow the page loop, because the fonts are written from the glyphs every page
        // has recorded.
        fonts_.write(file_);
        std::string list;
        for (int kid : kids) list += std::to_string(kid) + " 0 R ";
        file_.object(pages, "<< /Type /Pages /Kids [" + list + "] /Count " + std::to_string(kids.size()) + " >>");
        std::string lang = options_.language.empty() ? "" : " /Lang " + pdfText(options_.language);
        file_.object(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R" + lang + " >>");
        file_.object(info, "<< /Title " + pdfText(options_.title.empty() ? "Untitled" : options_.title) +
                               " /Author " + pdfText(options_.author) +
                               " /Creator (Orvelle) /Producer (Orvelle) >>");
        if (options_.progress) options_.progress(total, total);
        return file_.finish(catalog, info);
    }

private:
    struct Embedded {
        std::string name;
        int object = 0;
    };

    // Each page wraps its ops in q … Q under a translation by (dx, b), so ops keep trim-box
    // coordinates. Bleed is added at the top and bottom and on one side, and pages at odd indices
    // shift right by b. With W 432, H 648 and b 9, index 0 has TrimBox [0 9 432 657] and index 1
    // has [9 9 441 657], both inside MediaBox [0 0 441 666].
    Result<int> writePage(const Page& page, int index, int parent) {
        double b = options_.bleed > 0 ? options_.bleed : 0;
        double dx = b > 0 && index % 2 == 1 ? b : 0;
        H_ = layout_.H;
        content_.clear();
        pageFonts_.clear();
        pageImages_.clear();
        textOpen_ = false;
        spanLeft_ = 0;
        content_ += "q\n1 0 0 1 " + num(dx) + " " + num(b) + " cm\n";
        for (const DrawOp& op : page.ops) {
            // std::visit picks the draw overload for the op's type. The first failure aborts the
            // page, and with it the whole PDF.
            Status drawn = std::visit([&](const auto& body) { return draw(body, dx, b); }, op.body);
            if (!drawn) return fail(drawn.error());
        }
        // A text object or span still open after the last op is closed before the outer Q.
        closeText();
        content_ += "Q\n";

        int contents = file_.reserve();
        file_.stream(contents, "", content_, true);
        std::string resources = "<< /ProcSet [/PDF /Text /ImageB /ImageC]";
        if (!pageFonts_.empty()) {
            resources += " /Font <<";
            for (const auto& [name, object] : pageFonts_) resources += " /" + name + " " + std::to_string(object) + " 0 R";
            resources += " >>";
        }
        if (!pageImages_.empty()) {
            resources += " /XObject <<";
            for (const auto& [name, object] : pageImages_)
                resources += " /" + name + " " + std::to_string(object) + " 0 R";
            resources += " >>";
        }
        resources += " >>";
        double W = layout_.W;
        std::string boxes = "/MediaBox [0 0 " + num(W + b) + " " + num(H_ + 2 * b) + "]";
        if (b > 0) {
            boxes += " /TrimBox [" + num(dx) + " " + num(b) + " " + num(dx + W) + " " + num(b + H_) + "]";
            boxes += " /BleedBox [0 0 " + num(W + b) + " " + num(H_ + 2 * b) + "]";
        }
        int object = file_.reserve();
        file_.object(object, "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R " + boxes +
                                 " /Resources " + resources + " /Contents " + std::to_string(contents) + " 0 R >>");
        return object;
    }

    void closeText() {
        // The span is ended first, because marked content opened inside the text object must end
        // before ET.
        endSpan();
        if (!textOpen_) return;
        content_ += "ET Q\n";
        textOpen_ = false;
    }

    // A marked-content span whose text is what the glyphs inside stand for,
    // so that small capitals and drop capitals read back as the words.
    void beginSpan(const TextOp& op) {
        endSpan();
        content_ += "/Span <</ActualText <FEFF" + utf16Hex(op.actual) + ">>> BDC\n";
        // op.spanOps counts the text ops the span covers, this one included. With 3, draw emits
        // EMC after the third op.
        spanLeft_ = op.spanOps;
    }

    void endSpan() {
        if (spanLeft_ <= 0) return;
        content_ += "EMC\n";
        spanLeft_ = 0;
    }

    Status draw(const TextOp& op, double, double) {
        const Face* face = faces_.find(op.face);
        if (!face) return fail("missing " + op.face);
        if (!textOpen_) {
            // Each text object sits in its own q … Q, so the font, size and colour set inside it
            // are undone when it closes. The cached font is therefore cleared and the colour reset
            // to black, so the first glyphs set them again.
            content_ += "q BT\n";
            textOpen_ = true;
            currentFont_.clear();
            currentColour_ = "0 g";
        }
        if (op.spanOps > 0) beginSpan(op);
        Status drawn = glyphs(op, *face);
        // Counts the span down. A non-text op in between closes the span early through closeText.
        if (spanLeft_ > 0 && --spanLeft_ == 0) content_ += "EMC\n";
        return drawn;
    }

    // The text operation's glyphs, inside the open text object.
    Status glyphs(const TextOp& op, const Face& drawnIn) {
        const Face* face = &drawnIn;
        // An op with no shaped run is shaped here from its text, through the per-font cache.
        const ShapedRun& run = op.run.empty() ? shapedText(*face->font, op.text) : op.run;
        if (run.empty()) return ok();
        const FontFace& font = *face->font;
        const std::string& resource = fonts_.resource(file_, face->font);
        // Each run records its glyphs and their text for the font's subset and ToUnicode map, and
        // the font joins this page's resources.
        fonts_.use(font, run, op.text);
        pageFonts_[resource] = fonts_.objectOf(font);

        std::string colour = fillColour(op.colour);
        // Tf and the colour are emitted only when they change inside the open text object.
        if (resource != currentFont_ || op.size != currentSize_) {
            content_ += "/" + resource + " " + num(op.size) + " Tf\n";
            currentFont_ = resource;
            currentSize_ = op.size;
        }
        if (colour != currentColour_) {
            content_ += colour + "\n";
            currentColour_ = colour;
        }
        // The text matrix puts the baseline origin at (op.x, H_ - op.y); a faux face gets
        // FAUX_SLANT as its shear.
        content_ += "1 0 " + num(face->faux ? FAUX_SLANT : 0) + " 1 " + num(op.x) + " " + num(H_ - op.y) + " Tm\n";

        // The glyph string. Features and kerning are off, so each glyph
        // normally advances by its own width and a plain Tj says it all.
        double toThousandths = 1000.0 / font.unitsPerEm();
        bool plain = true;
        for (const ShapedGlyph& g : run.glyphs)
            if (g.xOffset != 0 || g.yOffset != 0 ||
                std::fabs(PdfFonts::pdfWidth(font, g.id) - g.advance * toThousandths) >= 0.001)
                plain = false;
        if (plain) {
            content_ += "<";
            for (const ShapedGlyph& g : run.glyphs) content_ += hex4(g.id);
            content_ += "> Tj\n";
            return ok();
        }
        // Otherwise (a font whose layout moves marks or changes advances)
        // adjustments make each advance the shaped one, and a glyph raised or
        // lowered is set with a text rise.
        std::int32_t rise = 0;
        std::string array;
        bool inHex = false;
        double pending = 0;
        // In a TJ array, a number moves the next glyph left by that many thousandths of the font
        // size. Amounts under 0.001 are dropped without closing the hex string.
        auto flushNumber = [&] {
            if (std::fabs(pending) >= 0.001) {
                if (inHex) array += ">";
                inHex = false;
                array += " " + num(pending) + " ";
            }
            pending = 0;
        };
        auto flushArray = [&] {
            if (inHex) array += ">";
            inHex = false;
            if (!array.empty()) content_ += "[" + array + "] TJ\n";
            array.clear();
        };
        // Before a glyph, its x offset is applied by subtracting it from pending. After the glyph,
        // the offset is added back together with width minus advance. A glyph 500 wide with a
        // shaped advance of 480 leaves 20, so the next glyph is pulled 20 thousandths left.
        for (const ShapedGlyph& g : run.glyphs) {
            // Ts is an operator, not an array entry, so the open TJ is flushed before the rise
            // changes. A yOffset of 205 at size 10 with 2048 units per em gives a rise of 1.001.
            if (g.yOffset != rise) {
                flushNumber();
                flushArray();
                content_ += num(g.yOffset * op.size / font.unitsPerEm()) + " Ts\n";
                rise = g.yOffset;
            }
            pending -= g.xOffset * toThousandths;
            flushNumber();
            if (!inHex) array += "<";
            inHex = true;
            array += hex4(g.id);
            pending += PdfFonts::pdfWidth(font, g.id) - g.advance * toThousandths + g.xOffset * toThousandths;
        }
        flushArray();
        // The rise persists within the text object, so it is reset before the next run.
        if (rise != 0) content_ += "0 Ts\n";
        return ok();
    }

    Status draw(const LineOp& op, double, double) {
        // Lines, shapes and boxes cannot be drawn inside a text object, so each such op closes it
        // first and draws inside its own q … Q.
        closeText();
        content_ += "q " + num(op.width) + " w " + strokeColour(op.colour) + " " + num(op.x1) + " " +
                    num(H_ - op.y1) + " m " + num(op.x2) + " " + num(H_ - op.y2) + " l S Q\n";
        return ok();
    }

    Status draw(const ShapeOp& op, double, double) {
        closeText();
        // The circle is four cubic quarter arcs starting at its rightmost point. The square is
        // axis-aligned with half side r.
        double x = op.cx, y = H_ - op.cy, r = op.r, k = KAPPA * r;
        std::string path;
        switch (op.kind) {
            case ShapeOp::Kind::Circle:
                path = num(x + r) + " " + num(y) + " m " + num(x + r) + " " + num(y + k) + " " + num(x + k) + " " +
                       num(y + r) + " " + num(x) + " " + num(y + r) + " c " + num(x - k) + " " + num(y + r) + " " +
                       num(x - r) + " " + num(y + k) + " " + num(x - r) + " " + num(y) + " c " + num(x - r) + " " +
                       num(y - k) + " " + num(x - k) + " " + num(y - r) + " " + num(x) + " " + num(y - r) + " c " +
                       num(x + k) + " " + num(y - r) + " " + num(x + r) + " " + num(y - k) + " " + num(x + r) + " " +
                       num(y) + " c h";
                break;
            case ShapeOp::Kind::Diamond:
                path = num(x) + " " + num(y + r) + " m " + num(x + r) + " " + num(y) + " l " + num(x) + " " +
                       num(y - r) + " l " + num(x - r) + " " + num(y) + " l h";
                break;
            case ShapeOp::Kind::Square:
                path = num(x - r) + " " + num(y - r) + " " + num(2 * r) + " " + num(2 * r) + " re";
                break;
        }
        content_ += "q " + num(op.width) + " w " + strokeColour(op.colour) + " " + path + " S Q\n";
        return ok();
    }

    Status draw(const RRectOp& op, double, double) {
        closeText();
        // The box's lower-left corner in PDF space is at H_ - y - h. Without noStroke it is filled
        // and outlined in black at width 0.6.
        content_ += "q " + fillColour(op.fill) + "\n" + quadRoundedRect(op.x, H_ - op.y - op.h, op.w, op.h, op.r);
        content_ += op.noStroke ? "f Q\n" : "0 G 0.6 w B Q\n";
        return ok();
    }

    Status draw(const ImageOp& op, double, double) {
        closeText();
        auto picture = layout_.images.find(op.key);
        // A key missing from layout_.images draws nothing.
        if (picture == layout_.images.end()) return ok();
        auto embedded = image(op.key, [&]() -> Result<PdfImage> {
            // Pixels already decoded for the layout are embedded as raw samples. Otherwise the
            // stored bytes go through pdfImage, which may pass a JPEG through unchanged.
            if (const auto& drawn = picture->second.pixels)
                return PdfImage{drawn->width, drawn->height, drawn->channels, false, drawn->samples, drawn->alpha};
            return pdfImage(picture->second.bytes);
        });
        // Only the first failure for a key returns an error; later uses see the cached null and
        // draw nothing.
        if (!embedded) return skippable(op.key) ? ok() : fail(embedded.error());
        if (!*embedded) return ok();
        const Embedded& e = **embedded;
        content_ += "q\n";
        if (op.clip) {
            const Clip& c = *op.clip;
            // W n makes the rounded rectangle the clip path without painting it.
            content_ += roundedRect(c.x, H_ - c.y - c.h, c.w, c.h, c.r) + "W n\n";
        }
        // An image XObject fills the unit square, so this matrix scales it to op.w × op.h at the
        // box's lower-left corner.
        content_ += num(op.w) + " 0 0 " + num(op.h) + " " + num(op.x) + " " + num(H_ - op.y - op.h) + " cm /" +
                    e.name + " Do\nQ\n";
        return ok();
    }

    // An edge strip: the whole edge picture is embedded once and every page
    // places it so that its slice u0…u1 covers the strip, clipped to it. A
    // copy per leaf would make a 400-page book with edges several times the
    // size of the same book without.
    Status draw(const EdgeOp& op, double, double) {
        closeText();
        std::string source = std::string("edge:") + op.src;
        auto picture = layout_.images.find(source);
        if (picture == layout_.images.end() || op.w <= 0 || op.h <= 0) return ok();
        auto embedded = image(source, [&] { return pdfImage(picture->second.bytes); });
        // Any failure here, first or later, just leaves the strip empty.
        if (!embedded || !*embedded) return ok();
        const double u0 = std::min(op.u0, op.u1), u1 = std::max(op.u0, op.u1);
        // whole is the width the entire picture needs for its slice to span op.w. With w 2, u0
        // 0.25 and u1 0.5 it is 8, and the picture is placed at op.x - 2 so that the slice starts
        // at op.x; the 1e-6 floor keeps the division finite.
        const double whole = op.w / std::max(u1 - u0, 1e-6);
        const double y = H_ - op.y - op.h;
        content_ += "q " + num(op.x) + " " + num(y) + " " + num(op.w) + " " + num(op.h) + " re W n\n" + num(whole) +
                    " 0 0 " + num(op.h) + " " + num(op.x - u0 * whole) + " " + num(y) + " cm /" + (*embedded)->name +
                    " Do Q\n";
        return ok();
    }

    // Books repeat their words: each text is shaped once per font.
    const ShapedRun& shapedText(const FontFace& font, const std::string& text) {
        // The cache is keyed by font address and text. std::map nodes do not move, so a returned
        // reference stays valid as more runs are added.
        auto key = std::make_pair(&font, text);
        auto found = shaped_.find(key);
        if (found == shaped_.end()) found = shaped_.emplace(std::move(key), font.shape(text)).first;
        return found->second;
    }

    // The picture's XObject, made once per key; null when it had failed
    // before (the caller decides whether that fails the PDF).
    template <class Make>
    Result<const Embedded*> image(const std::string& key, Make make) {
        auto found = images_.find(key);
        if (found == images_.end()) {
            auto made = make();
            // A failed make is cached as an Embedded with object 0, so it is not retried and later
            // calls return null.
            if (!made) {
                images_[key] = Embedded{};
                return fail(made.error());
            }
            found = images_.emplace(key, embed(*made)).first;
        }
        if (found->second.object == 0) return static_cast<const Embedded*>(nullptr);
        // Every successful use adds the image to the current page's resources, even when it was
        // embedded on an earlier page.
        pageImages_[found->second.name] = found->second.object;
        return &found->second;
    }

    Embedded embed(const PdfImage& image) {
        Embedded e;
        // Names run Im1, Im2, … in embedding order and are unique across the file, so one name
        // serves every page.
        e.name = "Im" + std::to_string(++imageCount_);
        e.object = file_.reserve();
        std::string size = "/Width " + std::to_string(image.width) + " /Height " + std::to_string(image.height);
        std::string space = image.channels == 1 ? "/DeviceGray" : "/DeviceRGB";
        std::string mask;
        // Alpha becomes a separate 8-bit grey image stream, referenced as /SMask.
        if (!image.alpha.empty()) {
            int smask = file_.reserve();
            file_.stream(smask, "/Type /XObject /Subtype /Image " + size +
                                    " /ColorSpace /DeviceGray /BitsPerComponent 8",
                         image.alpha, true);
            mask = " /SMask " + std::to_string(smask) + " 0 R";
        }
        std::string dict = "/Type /XObject /Subtype /Image " + size + " /ColorSpace " + space +
                           " /BitsPerComponent 8" + mask;
        // JPEG data is written as it is under DCTDecode; raw samples are deflated.
        if (image.jpeg)
            file_.stream(e.object, dict, image.data, false, "DCTDecode");
        else
            file_.stream(e.object, dict, image.data, true);
        return e;
    }

    const PrintLayout& layout_;
    const FaceSet& faces_;
    const PdfOptions& options_;
    PdfFile file_;
    PdfFonts fonts_;
    // Keyed by the layout's picture key and kept across pages; object 0 marks a picture that
    // failed.
    std::map<std::string, Embedded> images_;
    std::map<std::pair<const FontFace*, std::string>, ShapedRun> shaped_;
    int imageCount_ = 0;

    double H_ = 0;
    std::string content_;
    // Resource name to object number, for the current page's /Font and /XObject dictionaries only.
    std::map<std::string, int> pageFonts_, pageImages_;
    bool textOpen_ = false;
    int spanLeft_ = 0;  // text operations still inside the open span
    // What the open text object has already set, so repeated Tf and colour operators can be
    // skipped.
    std::string currentFont_;
    double currentSize_ = 0;
    std::string currentColour_;
};

}  // namespace

Result<std::string> writePdf(const PrintLayout& layout, const FaceSet& faces, const PdfOptions& options) {
    // Each call builds a fresh Writer, so no state carries over from one PDF to the next.
    return Writer(layout, faces, options).run();
}

}  // namespace orvelle::print
