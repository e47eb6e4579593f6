// Pages of drawing operations: what the typesetter produces and what the PDF
// writer and the preview painter both draw. Coordinates are points with the
// origin at the top-left corner of the trim box, y downwards; the bleed lies
// at negative coordinates and beyond the trim width and height.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/shaping.h"

namespace orvelle::print {

// A fill or stroke colour: black unless set; a grey level (0 black … 1
// white) or red, green and blue in 0…1.
struct Colour {
    enum class Kind { Black, Grey, Rgb } kind = Kind::Black;
    double grey = 0;
    double r = 0, g = 0, b = 0;

    static Colour fromGrey(double level);
    // "#rrggbb"; nothing for any other text.
    static std::optional<Colour> fromHex(std::string_view hex);
};

// A run of glyphs in one face and size, on a baseline.
struct TextOp {
    double x = 0, y = 0;   // start of the baseline
    std::string text;
    std::string face;      // the face key, family + "-" + variant
    double size = 10;
    Colour colour;
    // The glyphs the typesetter measured. Left empty, the writers shape the
    // text with the face themselves (the same shaping gives the same glyphs).
    ShapedRun run;
    // What the glyphs stand for when it is not what they show (small
    // capitals, a drop capital, spaced capitals): this op begins a span of
    // `spanOps` text operations that search, copy and screen readers read as
    // `actual` (nothing at all when it is empty). 0: no span.
    std::string actual;
    int spanOps = 0;
};

struct LineOp {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0.5;
    Colour colour;
};

struct Clip {
    double x = 0, y = 0, w = 0, h = 0, r = 0;  // a circle when r is half the width
};

struct ImageOp {
    std::string key;       // the picture's key in the layout's pictures
    double x = 0, y = 0, w = 0, h = 0;  // y is the top
    std::optional<Clip> clip;
};

struct ShapeOp {
    enum class Kind { Circle, Diamond, Square } kind = Kind::Square;
    double cx = 0, cy = 0, r = 0, width = 0.5;
    Colour colour;
};

// A filled rounded rectangle, outlined in black 0.6 pt unless noStroke.
struct RRectOp {
    double x = 0, y = 0, w = 0, h = 0, r = 0;
    Colour fill = Colour::fromGrey(1);
    bool noStroke = false;
};

// A slice of a printed-edge picture ("edge:A" or "edge:B") between the
// fractions u0 and u1 of its width, drawn into a box.
struct EdgeOp {
    char src = 'A';
    double u0 = 0, u1 = 1;
    double x = 0, y = 0, w = 0, h = 0;
};

using OpBody = std::variant<TextOp, LineOp, ImageOp, ShapeOp, RRectOp, EdgeOp>;

struct DrawOp {
    OpBody body;
    bool deco = false;  // a running head or folio, redrawn by redecorate
    bool fn = false;    // part of the footnote area
};

enum class Side { Recto, Verso };

struct Page {
    std::vector<DrawOp> ops;   // in painting order
    int el = -1;               // print element index; -1 for blank and note-only pages
    bool first = false;        // an element's opening page
    bool blank = false;        // an inserted blank page
    bool picture = false;      // a full-page picture before an opening
    Side side = Side::Recto;
    double x = 0;              // left edge of the text column
    int fnCount = 0;
    std::string label;         // its printed page number
    std::string frame;         // "lines" or "picture" when a border frames it
    bool white = false;        // a white-text background: its text prints white
};

// Decoded samples: 8 bits each, grey or RGB, each pixel's channels together,
// rows from the top; alpha (one byte a pixel) kept apart, empty when opaque.
struct Pixels {
    int width = 0, height = 0;
    int channels = 3;      // 1 grey, 3 RGB
    std::string samples;
    std::string alpha;
};

// A prepared picture: its encoded bytes and type.
struct Picture {
    std::string bytes;
    std::string type;          // "image/png" or "image/jpeg"
    double aspect = 1;         // width ÷ height
    int sourceWidth = 0;       // the picture's own width in pixels; 0 for drawings (SVG)
    // The bytes' pixels when the picture was drawn here rather than decoded,
    // so that drawing it needs no decoder.
    std::shared_ptr<const Pixels> pixels = nullptr;
};

using Pictures = std::map<std::string, Picture, std::less<>>;

struct PrintLayout {
    std::vector<Page> pages;
    double W = 0, H = 0;                            // trim size in points
    std::map<std::string, std::string> labels;      // element id -> opening page label
    std::vector<std::string> missing;               // characters drawn as boxes
    Pictures images;
};

// Reads a page as the page layer holds it ({ops, el, first, ...}); an
// operation of an unknown kind is skipped, one with wrong fields fails with
// "That page couldn’t be read."
Result<Page> pageFromJson(const json::Json& page);

// Reads a whole layout as JSON: {W, H, pages, images}, where `images` maps a
// picture key to a data address ("data:image/png;base64,…"). Fails with
// "That page couldn’t be read." for a page it cannot read and with
// "Those pages have no size." without a positive W and H.
Result<PrintLayout> layoutFromJson(const json::Json& layout);

// The picture type of encoded bytes by their signature: "image/png",
// "image/jpeg", or empty for anything else.
std::string pictureType(std::string_view bytes);

// The family and variant of a face key ("eb-garamond-bolditalic"); nothing
// when the key does not end in one of the four variants.
std::optional<std::pair<std::string, std::string>> splitFaceKey(std::string_view key);

}  // namespace orvelle::print
