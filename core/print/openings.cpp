// Element openings: the side an element begins on and the picture pages
// before it, its heading (numbers, titles, rules, ornaments, heading
// pictures) or its special page (half title, title, part, volume, contents,
// full-page pictures), and where short front-matter pages sit on the page.
//
// Everything here reads the print model defensively: a book from outside may
// carry any value in any field, and a wrong type simply means the default.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/print/engine.h"
#include "core/print/shaping_faces.h"

namespace orvelle::print {
namespace {

using json::Json;

// A single shared empty object, returned by reference so that callers may hold a `const Json&` to
// it for as long as they like; it has static lifetime.
const Json& emptyRecord() {
    static const Json EMPTY = Json::object();
    return EMPTY;
}

// Returns the named field only when it is itself an object. A missing field, a field of another
// type, or a `record` that is not an object all give the shared empty object, so lookups can be
// chained without checking each step.
const Json& recordOf(const Json& record, std::string_view key) {
    if (!record.is_object()) return emptyRecord();
    auto it = record.find(std::string(key));
    return it != record.end() && it->is_object() ? *it : emptyRecord();
}

// A field that is present but is not a string counts as missing and yields `otherwise`, just as an
// absent one does.
std::string str(const Json& record, std::string_view key, std::string_view otherwise = "") {
    if (!record.is_object()) return std::string(otherwise);
    auto it = record.find(std::string(key));
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string(otherwise);
}

// Only JSON numbers count, and a NaN or infinite value is treated as absent. Callers can therefore
// rely on any value they get back being finite.
std::optional<double> num(const Json& record, std::string_view key) {
    if (!record.is_object()) return std::nullopt;
    auto it = record.find(std::string(key));
    if (it == record.end() || !it->is_number()) return std::nullopt;
    double v = it->get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The same lookup with a default. Note that an explicit value is kept even when it is zero or
// negative; callers that need a positive value check for that themselves.
double num(const Json& record, std::string_view key, double otherwise) { return num(record, key).value_or(otherwise); }

// True only for a boolean `true`. A string such as "true", or a number, reads as false.
bool flag(const Json& record, std::string_view key) {
    if (!record.is_object()) return false;
    auto it = record.find(std::string(key));
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// True only when `blocks` is a non-empty array. `composeElement` always passes an object here,
// because `elementAt` returns one.
bool hasBlocks(const Json& element) {
    auto it = element.find("blocks");
    return it != element.end() && it->is_array() && !it->empty();
}

// ---- shared reading of the model ----

struct Ctx {
    // The state of one element's composition: the engine, the element's index, its record, and the
    // book style. `element` and `style` refer either into `e.model` or to static empty objects.
    Engine& e;
    int el;
    const Json& element;
    const Json& style;

    // The height of the text area. Vertical placements below are given as fractions of it.
    double area() const { return e.bottom - e.top; }
    // The left edge of the current page's column. It is read afresh each time because `ensure` or
    // `newPage` may have changed the current page.
    double colX() { return e.cur().x; }

    // Rules, frames and coloured numbers take the style's accent only when
    // pictures print in colour; a black-and-white interior keeps them black.
    std::optional<Colour> accent() const {
        // The accent is used only when pictures print in colour. `Colour::fromHex` decides what an
        // empty or unreadable `ruleColor` gives.
        if (!flag(e.model, "colorImages")) return std::nullopt;
        return Colour::fromHex(str(style, "ruleColor"));
    }
    // Without an accent, rules and frames use a default-constructed `Colour`.
    Colour ruleColour() const { return accent().value_or(Colour{}); }
    // An empty key never counts as a picture. Any other key counts only if a picture was actually
    // prepared under it, so a picture that failed to prepare is simply left out.
    bool hasPicture(const std::string& key) const { return !key.empty() && e.res.images.count(key) > 0; }
};

// The model is checked with `contains` before `operator[]`, because the JSON library's const
// `operator[]` requires the key to exist. An index that is out of range, or an element that is not
// an object, gives the shared empty object.
const Json& elementAt(const Engine& engine, int el) {
    const Json& elements = engine.model.is_object() && engine.model.contains("elements") ? engine.model["elements"]
                                                                                         : emptyRecord();
    if (!elements.is_array() || el < 0 || static_cast<std::size_t>(el) >= elements.size()) return emptyRecord();
    const Json& element = elements[static_cast<std::size_t>(el)];
    return element.is_object() ? element : emptyRecord();
}

// ---- moving what was drawn ----

void shiftOp(DrawOp& op, double dx, double dy) {
    // Moves one draw operation: a line moves both of its ends, a shape moves its centre, and an
    // image moves its position and its clip box. Every other body type is expected to have `x` and
    // `y`, and the final branch only compiles if it does.
    std::visit(
        [&](auto& body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, LineOp>) {
                body.x1 += dx, body.x2 += dx, body.y1 += dy, body.y2 += dy;
            } else if constexpr (std::is_same_v<T, ShapeOp>) {
                body.cx += dx, body.cy += dy;
            } else if constexpr (std::is_same_v<T, ImageOp>) {
                body.x += dx, body.y += dy;
                if (body.clip) body.clip->x += dx, body.clip->y += dy;
            } else {
                body.x += dx, body.y += dy;
            }
        },
        op.body);
}

// Moves the operations of one page from `from` on, leaving the footnote
// area where it is: notes belong at the foot whatever the text above does.
void shiftFrom(Page& page, std::size_t from, double dx, double dy) {
    // The range runs from `from` to the end of the page. Operations marked `fn` are skipped.
    for (std::size_t i = from; i < page.ops.size(); ++i)
        if (!page.ops[i].fn) shiftOp(page.ops[i], dx, dy);
}

// Recolours only the text operations in the half-open range [from, to). `to` is clamped to the
// page's operation count, so a stale end index is harmless.
void colourText(Page& page, std::size_t from, std::size_t to, const Colour& colour) {
    for (std::size_t i = from; i < to && i < page.ops.size(); ++i)
        if (auto* text = std::get_if<TextOp>(&page.ops[i].body)) text->colour = colour;
}

// ---- centred heading text ----

struct CenterOptions {
    // The type size in points. A value of 0 or below means the engine's body size.
    double size = 0;  // 0: the body size
    // The face role that the words are shaped with.
    std::string role = "head";
    bool bold = false, italic = false, upper = false, smallcaps = false;
    // When unset, `setCentered` picks the tracking from the letter case: 0.14 for capitals, 0.06
    // for small caps, and 0 otherwise.
    std::optional<double> track;
    std::string align = "center";
    // The fraction of the column width the lines may use. This narrower measure is centred in the
    // column, whatever `align` says.
    double widthFactor = 1;
    // The line height as a multiple of the type size. Each line's baseline sits at 0.8 of that
    // height.
    double leadFactor = 1.25;
    bool mono = false, sans = false;
};

// What a heading setting produced. Callers use `lines` and `width` to decide on flanking rules or
// side-by-side placement.
struct CenterResult {
    // Zero when the text was blank, in which case nothing was drawn and y did not move.
    int lines = 0;
    double size = 0;   // the size used, after any reduction
    double width = 0;  // the widest line's natural width
};

// `track` is passed in separately because `setCentered` works out its default from the letter case
// before building the style.
RunStyle runStyleFor(const CenterOptions& o, double track) {
    RunStyle style;
    style.bold = o.bold;
    style.italic = o.italic;
    style.smallcaps = o.smallcaps;
    style.track = track;
    style.mono = o.mono;
    style.sans = o.sans;
    return style;
}

// Heading lines never break inside a word: a word too wide for the room
// makes the whole line smaller instead (to no less than half), and the
// hyphenator is kept out of it.
CenterResult setCentered(Engine& engine, std::string_view input, int el, const CenterOptions& o) {
    // Lines are drawn one at a time at the engine's y. Each line first asks `ensure` for room, so
    // a long heading can run onto a new page.
    CenterResult result;
    // Capitals are made with the book's language, so letters that change shape in some languages
    // come out right.
    std::string text = o.upper ? text::toUpper(input, str(engine.model, "lang")) : std::string(input);
    // A heading that is blank after trimming draws nothing and returns an empty result.
    if (text::trim(text).empty()) return result;
    const double track = o.track ? *o.track : o.upper ? 0.14 : o.smallcaps ? 0.06 : 0;
    // The widest word decides whether the size is reduced. For example, with a room of 300 and a
    // widest word of 400, the factor is 300/400 × 0.98 = 0.735, so 12 pt becomes about 8.8 pt. The
    // floor of 0.5 means a very long word can still overflow.
    double size = o.size > 0 ? o.size : engine.size;
    const double room = engine.colW * o.widthFactor;
    const std::vector<Run> runs{Run{text, runStyleFor(o, track)}};

    std::vector<Word> words = engine.words(runs, o.role, size);
    double widest = 0;
    for (const Word& w : words) widest = std::max(widest, w.width);
    if (widest > room && widest > 0) {
        size *= std::max(0.5, room / widest * 0.98);
        words = engine.words(runs, o.role, size);
    }
    // Shaping can yield no words at all, even for text that is not blank.
    if (words.empty()) return result;

    // `noHyph` is restored afterwards, so the body text set later hyphenates as usual.
    const bool held = engine.noHyph;
    engine.noHyph = true;
    BreakOptions options;
    options.role = o.role;
    options.size = size;
    options.width = room;
    options.align = o.align;
    options.track = track;
    std::vector<Line> lines = engine.breakLines(std::move(words), options);
    engine.noHyph = held;

    const double lineH = size * o.leadFactor;
    for (const Line& line : lines) {
        // `ensure` may begin a new page, which is why x and the column are read only after it.
        engine.ensure(lineH, el);
        double x = engine.cur().x + (engine.colW - room) / 2;
        engine.drawLine(engine.cur().ops, line, x, engine.y + 0.8 * lineH, room);
        engine.y += lineH;
        // `result.width` keeps the natural width of the widest line, not the room the lines were
        // set in.
        result.width = std::max(result.width, line.natural);
    }
    result.lines = static_cast<int>(lines.size());
    result.size = size;
    return result;
}

// One unbroken line of text, for labels measured and placed by hand.
std::optional<Line> singleLine(Engine& engine, const std::string& text, std::string_view role, const RunStyle& style,
                               double size) {
    // Newline words are dropped so that the text always comes out as one line.
    std::vector<Word> words = engine.words({Run{text, style}}, role, size);
    std::erase_if(words, [](const Word& w) { return w.newline; });
    if (words.empty()) return std::nullopt;
    const bool held = engine.noHyph;
    engine.noHyph = true;
    BreakOptions options;
    options.role = std::string(role);
    options.size = size;
    // In effect unbounded: a quarter of the largest double, so sums with it stay finite.
    options.width = std::numeric_limits<double>::max() / 4;
    options.align = "left";
    options.track = style.track;
    std::vector<Line> lines = engine.breakLines(std::move(words), options);
    engine.noHyph = held;
    // Only the first line is returned, and only if shaping produced any words.
    if (lines.empty()) return std::nullopt;
    return std::move(lines.front());
}

// ---- rules, pictures, ornaments ----

void rule(Ctx& c, double width, double thickness = 0.6) {
    // Drawn centred in the column at the current y. The rule does not move y; callers add the
    // space around it themselves.
    double x = c.colX() + (c.e.colW - width) / 2;
    c.e.push(LineOp{x, c.e.y, x + width, c.e.y, thickness, c.ruleColour()});
}

// Moves y down, when it must, so that a rule drawn there keeps `gap` clear
// of the descenders of the text drawn on this page since `fromOp` (a "j" or
// a "y" at title size reaches further than the line's spacing allows for).
void clearOfInk(Ctx& c, std::size_t fromOp, double gap) {
    // y is only ever raised, never lowered: it ends up at the lowest descender of the text
    // operations since `fromOp`, plus `gap`. The index is only meaningful on the page where
    // `fromOp` was taken, so callers first check that the page has not changed.
    const Page& page = c.e.cur();
    // Without the face set there is nothing to measure, and y stays where it is.
    if (!c.e.res.faces) return;
    for (std::size_t i = fromOp; i < page.ops.size(); ++i) {
        const auto* t = std::get_if<TextOp>(&page.ops[i].body);
        if (!t) continue;
        const Face* face = c.e.res.faces->find(t->face);
        // A text operation whose face cannot be found is ignored.
        if (!face || !face->font) continue;
        c.e.y = std::max(c.e.y, t->y + face->font->descent() * t->size + gap);
    }
}

// Any value other than "left" or "right" centres the rule. Unlike `rule`, it is drawn 0.9 thick.
void ruleAt(Ctx& c, double width, std::string_view align) {
    double x = c.colX();
    if (align == "right") x += c.e.colW - width;
    else if (align != "left") x += (c.e.colW - width) / 2;
    c.e.push(LineOp{x, c.e.y, x + width, c.e.y, 0.9, c.ruleColour()});
}

// The same convention as `ruleAt`: any value other than "left" or "right" centres.
double alignedX(Ctx& c, double width, std::string_view align) {
    if (align == "left") return c.colX();
    if (align == "right") return c.colX() + c.e.colW - width;
    return c.colX() + (c.e.colW - width) / 2;
}

// Empty unless the named heading picture was actually prepared. Callers therefore treat an empty
// key as "no picture".
std::string headImageKey(const Ctx& c) {
    std::string key = str(c.element, "headImage");
    return c.hasPicture(key) ? key : "";
}

// The width is `headImgSize` times the column (0.6 by default), and the height is capped at 34% of
// the text area, keeping the aspect. For example, with a column of 300 and an aspect of 0.5, the
// picture is 180 wide and 360 high. In an area of 600 the cap is 204, which narrows the width to
// 102.
void headImage(Ctx& c, std::string_view align, double gapAfter) {
    std::string key = headImageKey(c);
    if (key.empty()) return;
    // `find` cannot miss here, because `headImageKey` has already checked that the picture exists.
    const Picture& picture = c.e.res.images.find(key)->second;
    double aspect = picture.aspect > 0 ? picture.aspect : 1;
    double w = c.e.colW * num(c.style, "headImgSize", 0.6);
    double h = w / aspect;
    if (h > 0.34 * c.area()) {
        h = 0.34 * c.area();
        w = h * aspect;
    }
    c.e.push(ImageOp{key, alignedX(c, w, align), c.e.y, w, h, std::nullopt});
    c.e.y += h + gapAfter;
}

// The box height is 1.15 × body size × `ornamentSize`. The picture is narrowed to the column if it
// would be wider, and centred vertically in the box. y always advances by the full box.
void headOrnament(Ctx& c, std::string_view align, double gapAfter) {
    auto found = c.e.res.images.find("ornament");
    if (found == c.e.res.images.end()) return;
    double aspect = found->second.aspect > 0 ? found->second.aspect : 1;
    double box = 1.15 * c.e.size * num(c.style, "ornamentSize", 1);
    double h = box, w = h * aspect;
    if (w > c.e.colW) {
        w = c.e.colW;
        h = w / aspect;
    }
    c.e.push(ImageOp{"ornament", alignedX(c, w, align), c.e.y + (box - h) / 2, w, h, std::nullopt});
    c.e.y += box + gapAfter;
}

void paintOver(Engine& e, const std::string& key, const PrintResources::Box& box) {
    e.push(ImageOp{key, box.x, box.y, box.w, box.h, std::nullopt});
}

// A picture over a whole page box: the prepared crop when filling, else the
// picture fitted inside the box and centred.
void fullPicture(Engine& e, const std::string& key, std::string_view extent, std::string_view scale) {
    // The box is taken for the current page's side, with the same call arguments
    // `Preparer::derive` used when it made the crop for a single page.
    PrintResources::Box box = imageBox(e, extent, e.cur().side, false);
    if (scale == "fill") {
        // Uses the same "#fill:" + extent key that `Preparer::derive` stores the crop under. If
        // there is no crop, the picture is fitted instead.
        std::string crop = key + "#fill:" + std::string(extent);
        if (e.res.images.count(crop)) {
            paintOver(e, crop, box);
            return;
        }
    }
    auto found = e.res.images.find(key);
    // If the picture is missing or the box has no area, nothing is drawn.
    if (found == e.res.images.end() || box.w <= 0 || box.h <= 0) return;
    double aspect = found->second.aspect > 0 ? found->second.aspect : 1;
    // Fitting: for example, a 400 × 600 box and an aspect of 1.5 give 400 × 266.7, with 166.7
    // above and below.
    double w = box.w, h = w / aspect;
    if (h > box.h) {
        h = box.h;
        w = h * aspect;
    }
    paintOver(e, key, {box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h});
}

// ---- part and volume pages ----

void partLabel(Ctx& c, const std::string& label) {
    // An empty or unknown `partCase` sets the label in capitals. Only "none" and "smallcaps" avoid
    // that.
    std::string partCase = str(c.style, "partCase");
    CenterOptions o;
    o.size = 0.85 * c.e.size;
    o.upper = partCase != "none" && partCase != "smallcaps";
    o.smallcaps = partCase == "smallcaps";
    o.leadFactor = 1.8;
    setCentered(c.e, label, c.el, o);
}

// A `titleWeight` of 600 or more sets the title in bold; the default of 400 does not.
CenterOptions titleLook(const Ctx& c, double size) {
    CenterOptions o;
    o.size = size;
    o.italic = str(c.style, "titleStyle") == "italic";
    o.bold = num(c.style, "titleWeight", 400) >= 600;
    return o;
}

// The text starts at 30% of the area. Blank fields draw nothing, though the gap before the author
// is added only when an author exists.
void volumePage(Ctx& c) {
    const Json& head = recordOf(c.element, "head");
    const double size = c.e.size;
    c.e.y = c.e.top + 0.3 * c.area();
    partLabel(c, str(c.element, "partLabel"));
    setCentered(c.e, str(head, "title"), c.el, titleLook(c, 2.1 * size));
    CenterOptions sub;
    sub.size = 1.05 * size;
    sub.italic = true;
    setCentered(c.e, str(head, "subtitle"), c.el, sub);
    std::string author = str(head, "author");
    if (!text::trim(author).empty()) {
        c.e.y += 2.2 * size;
        CenterOptions by;
        by.size = 1.05 * size;
        by.smallcaps = true;
        setCentered(c.e, author, c.el, by);
    }
}

// The heading picture's position comes from the element, then the style, and is "above" by
// default. With a picture, the text starts higher (12% of the area rather than 32%) to leave room
// for it.
void partPage(Ctx& c) {
    const Json& head = recordOf(c.element, "head");
    const double size = c.e.size;
    const bool picture = !headImageKey(c).empty();
    const bool below = str(c.element, "headImgPos", str(c.style, "headImgPos", "above")) == "below";
    c.e.y = c.e.top + c.area() * (picture ? 0.12 : 0.32);
    if (picture && !below) headImage(c, "center", 1.6 * size);
    partLabel(c, str(c.element, "partLabel"));
    setCentered(c.e, str(head, "title"), c.el, titleLook(c, 1.9 * size));
    CenterOptions sub;
    sub.size = size;
    sub.italic = true;
    setCentered(c.e, str(head, "subtitle"), c.el, sub);
    if (picture && below) {
        c.e.y += 1.4 * size;
        headImage(c, "center", 0);
    }
}

// ---- the title page ----

struct LineLook {
    // The strings are compared exactly against these values; anything else means no change of
    // case.
    std::string letters;  // none, upper, smallcaps
    std::string look;     // auto, normal, italic, bold, bolditalic
    double factor = 1;
};

// Reads the fields `key`, `key`+"Look" and `key`+"Size" from the style's title-page record. A size
// factor of zero or below is replaced by 1.
LineLook lineLook(const Json& tp, const std::string& key, const char* letters, const char* look) {
    LineLook l;
    l.letters = str(tp, key, letters);
    l.look = str(tp, key + "Look", look);
    double f = num(tp, key + "Size", 1);
    l.factor = f > 0 ? f : 1;
    return l;
}

// With "auto", the weight follows `titleWeight` and the line is never italic. Otherwise the look
// alone sets bold and italic.
void titleLine(Ctx& c, const std::string& text, const LineLook& look, double size, const std::string& role,
               double leadFactor = 1.25) {
    CenterOptions o;
    o.size = size * look.factor;
    o.role = role;
    o.leadFactor = leadFactor;
    o.upper = look.letters == "upper";
    o.smallcaps = look.letters == "smallcaps";
    if (look.look == "auto") {
        o.bold = num(c.style, "titleWeight", 400) >= 600;
    } else {
        o.bold = look.look == "bold" || look.look == "bolditalic";
        o.italic = look.look == "italic" || look.look == "bolditalic";
    }
    setCentered(c.e, text, c.el, o);
}

// `place` is compared with "top", "middle" and "bottom"; a logo with any other place is never
// drawn.
struct Logo {
    std::string key;
    std::string place;
    double w = 0, h = 0;
};

// The width is `logo.width` times the column (0.34 if that is missing or not positive), and the
// height is capped at 25% of the area, keeping the aspect.
std::optional<Logo> logoOf(Ctx& c, const Json& t) {
    const Json& logo = recordOf(t, "logo");
    std::string key = str(logo, "src");
    if (!c.hasPicture(key)) return std::nullopt;
    double aspect = c.e.res.images.find(key)->second.aspect;
    if (!(aspect > 0)) aspect = 1;
    double factor = num(logo, "width", 0.34);
    if (!(factor > 0)) factor = 0.34;
    Logo l{key, str(logo, "place", "bottom"), c.e.colW * factor, 0};
    l.h = l.w / aspect;
    if (l.h > 0.25 * c.area()) {
        l.h = 0.25 * c.area();
        l.w = l.h * aspect;
    }
    return l;
}

// Centred in the column at `top`. y is left alone, so callers advance it.
void placeLogo(Ctx& c, const Logo& logo, double top) {
    c.e.push(ImageOp{logo.key, c.colX() + (c.e.colW - logo.w) / 2, top, logo.w, logo.h, std::nullopt});
}

// Accepts either one string or an array. Empty strings and elements that are not strings are
// dropped, and any other type gives an empty list.
std::vector<std::string> listOf(const Json& t, std::string_view key) {
    std::vector<std::string> out;
    auto it = t.find(std::string(key));
    if (it == t.end()) return out;
    if (it->is_string()) {
        if (!it->get<std::string>().empty()) out.push_back(it->get<std::string>());
    } else if (it->is_array()) {
        for (const Json& v : *it)
            if (v.is_string() && !v.get<std::string>().empty()) out.push_back(v.get<std::string>());
    }
    return out;
}

bool filled(const std::string& s) { return !text::trim(s).empty(); }

// The title page is laid top-down from a starting height. A centred page is then shifted as a
// whole, and the publisher and a bottom logo are pinned to the page foot.
void titlePage(Ctx& c) {
    Engine& e = c.e;
    // A title page whose record did not come with the model still names the
    // book and its author rather than printing an empty page.
    Json fallback;
    // When the element has no title-page record, one is built from the book's title and author.
    if (!c.element.contains("titlePage") || !c.element["titlePage"].is_object()) {
        const Json& book = recordOf(e.model, "book");
        fallback = Json{{"title", str(book, "title")}, {"authors", str(book, "author")}};
    }
    const Json& t = fallback.is_object() ? fallback : recordOf(c.element, "titlePage");
    const Json& tp = recordOf(c.style, "titlePage");
    const double size = e.size, area = c.area();
    // Secondary lines use the body face unless `bodyLines` is explicitly false. The title itself
    // is always set in the head face.
    const bool bodyLines = !(t.is_object() && t.contains("bodyLines") && t["bodyLines"].is_boolean() &&
                             !t["bodyLines"].get<bool>());
    const std::string role = bodyLines ? "body" : "head";
    const bool centred = str(tp, "vpos") == "center";
    // The page and operation index where the title page began, so that the whole page can later be
    // moved down to centre it.
    const int startPage = e.page;
    const std::size_t startOps = e.cur().ops.size();
    std::optional<Logo> logo = logoOf(c, t);

    e.y = centred ? e.top : e.top + 0.18 * area;
    if (logo && logo->place == "top") {
        // A logo at the top starts the page higher, at 6% of the area, unless the page is centred.
        if (!centred) e.y = e.top + 0.06 * area;
        placeLogo(c, *logo, e.y);
        e.y += logo->h + 1.6 * size;
    }

    const std::size_t titleOps = e.cur().ops.size();
    titleLine(c, str(t, "title"), lineLook(tp, "title", "none", "auto"), 2.3 * size, "head", 1.15);
    if (flag(c.style, "titleRule")) {
        e.y += 0.3 * size;
        // The check only runs if the title stayed on this page, because `titleOps` indexes this
        // page's operations.
        if (e.page == startPage) clearOfInk(c, titleOps, 0.3 * size);
        rule(c, std::min(0.7 * e.colW, 9 * size));
        e.y += 0.5 * size;
    }

    const std::string subtitle = str(t, "subtitle");
    if (filled(subtitle)) {
        e.y += 0.6 * size;
        titleLine(c, subtitle, lineLook(tp, "subtitle", "none", "italic"), 1.1 * size, role);
    }

    const std::string series = str(t, "series"), seriesNumber = str(t, "seriesNumber");
    if (filled(series) || filled(seriesNumber)) {
        e.y += 1.2 * size;
        LineLook look = lineLook(tp, "series", "smallcaps", "normal");
        titleLine(c, series, look, 0.95 * size, role);
        titleLine(c, seriesNumber, look, 0.95 * size, role);
    }

    const bool middleLogo = logo && logo->place == "middle";
    if (middleLogo) {
        e.y += 1.6 * size;
        placeLogo(c, *logo, e.y);
        e.y += logo->h;
    }

    // The author's position is chosen in this order: an explicit `authorGap` (in leads), then
    // three leads on a centred page, then a floor given as a fraction of the area. For example,
    // with a top of 50, an area of 600 and no subtitle, series or middle logo, the floor is 0.42,
    // so y ≥ 302.
    if (auto gap = num(tp, "authorGap")) {
        e.y += *gap * e.lead;
    } else if (centred) {
        e.y += 3 * e.lead;
    } else {
        const bool between = filled(series) || filled(seriesNumber) || middleLogo;
        double f = between ? (filled(subtitle) ? 0.55 : 0.47) : 0.42;
        e.y = std::max(e.y + 3 * e.lead, e.top + area * f);
    }

    LineLook authorLook = lineLook(tp, "author", "smallcaps", "normal");
    titleLine(c, str(t, "authors"), authorLook, 1.15 * size, role);
    for (const std::string& line : listOf(t, "contributors")) {
        CenterOptions o;
        o.size = 0.9 * size;
        setCentered(e, line, c.el, o);
    }

    // Everything drawn since `startOps` moves down by half the unused area, but only if the page
    // never broke. For example, an area of 600 with 300 used moves the page down by 150.
    if (centred && e.page == startPage) {
        double used = e.y - e.top;
        shiftFrom(e.cur(), startOps, 0, std::max(0.0, (area - used) / 2));
    }

    const std::string publisher = str(t, "publisher");
    if (logo && logo->place == "bottom") {
        // The bottom logo is placed from the foot, independent of y, and sits 2.2 leads higher
        // when a publisher line goes below it.
        placeLogo(c, *logo, e.bottom - (filled(publisher) ? 2.2 * e.lead : 0) - logo->h);
    }
    if (filled(publisher)) {
        // The publisher is pinned 1.5 leads above the bottom, whatever was drawn above it.
        e.y = e.bottom - 1.5 * e.lead;
        CenterOptions o;
        o.size = 0.85 * size;
        o.role = role;
        o.smallcaps = true;
        setCentered(e, publisher, c.el, o);
    }
}

// ---- the contents page ----

void contentsPage(Ctx& c) {
    // Page labels come from `e.labels`, which `runPass` fills with the labels of the previous
    // pass. On the first pass they are empty, so the entries are set wider and without page
    // numbers. That can change the pagination, which is why `layoutBook` repeats passes.
    Engine& e = c.e;
    const Json& own = recordOf(c.element, "headOwn");
    const Json& tcs = recordOf(c.style, "toc");
    const double size = e.size;
    const Json& head = recordOf(c.element, "head");

    // The heading is drawn only when the element has a head record.
    if (c.element.contains("head") && c.element["head"].is_object()) {
        std::string ownSize = str(own, "size"), space = str(own, "space");
        double scale = ownSize == "small" ? 0.8 : ownSize == "large" ? 1.25 : 1;
        e.y = e.top + c.area() * (space == "none" ? 0 : space == "less" ? 0.05 : 0.12);
        // The letter case comes from the contents style's `headCase`, falling back to the book's
        // `titleCase`.
        std::string letters = str(tcs, "headCase", str(c.style, "titleCase"));
        CenterOptions o;
        o.size = size * num(c.style, "titleSize", 1) * scale;
        o.italic = str(c.style, "titleStyle") == "italic";
        o.role = str(tcs, "headFont") == "body" ? "body" : "head";
        o.upper = letters == "upper";
        o.smallcaps = letters == "smallcaps";
        std::string align = str(own, "align");
        if (align == "left" || align == "right") o.align = align;
        std::string title = str(head, "title");
        // Small-caps titles are lowercased first, with the book's language.
        setCentered(e, o.smallcaps ? text::toLower(title, str(e.model, "lang")) : title, c.el, o);
        e.y += 1.5 * e.lead;
    }

    const std::string role = str(tcs, "listFont") == "head" ? "head" : "body";
    auto entries = c.element.find("tocEntries");
    if (entries == c.element.end() || !entries->is_array()) return;
    for (const Json& entry : *entries) {
        if (!entry.is_object()) continue;
        const std::string id = str(entry, "id");
        auto found = e.labels.find(id);
        const std::string label = found != e.labels.end() ? found->second : "";
        std::optional<Line> labelLine = label.empty() ? std::nullopt : singleLine(e, label, role, RunStyle{}, size);
        const double labelW = labelLine ? labelLine->natural : 0;

        // A positive `level` wins. Otherwise `nested` counts as level 1, and anything else as 0.
        // Each level indents by 1.2 body sizes.
        double level = num(entry, "level", 0);
        if (!(level > 0)) level = flag(entry, "nested") ? 1 : 0;
        const double indent = level * 1.2 * size;
        const bool part = flag(entry, "part");

        RunStyle look;
        look.smallcaps = part;
        BreakOptions options;
        options.role = role;
        options.size = size;
        // Room is reserved for the indent, the label and a gap of 1.5 sizes, but the width is
        // never less than one size. For example, with a column of 300, size 10, level 1 and a
        // label 15 wide, the width is 300 − 12 − 15 − 15 = 258.
        options.width = std::max(size, e.colW - indent - labelW - 1.5 * size);
        options.align = "left";
        std::vector<Line> lines = e.breakLines(e.words({Run{str(entry, "text"), look}}, role, size), options);
        if (part) e.y += 0.4 * e.lead;
        // An entry with no text but with a label gets an empty line to carry the label.
        if (lines.empty() && labelLine) lines.push_back(Line{});
        // Room is asked for all of the entry's lines at once, before any of them is drawn.
        e.ensure(static_cast<double>(lines.size()) * e.lead, c.el);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double baseline = e.y + 0.78 * e.lead;
            e.drawLine(e.cur().ops, lines[i], e.cur().x + indent, baseline, options.width);
            // The label is drawn right-aligned across the full column, on the baseline of the
            // entry's last line.
            if (i + 1 == lines.size() && labelLine) {
                Line right = *labelLine;
                right.align = "right";
                e.drawLine(e.cur().ops, right, e.cur().x, baseline, e.colW);
            }
            e.y += e.lead;
        }

        // The subtitle and author lines are set in italic at 0.85 size, indented a further 0.6
        // size, and spaced at 0.9 lead.
        for (const char* key : {"subtitle", "author"}) {
            std::string extra = str(entry, key);
            if (!filled(extra)) continue;
            RunStyle italic;
            italic.italic = true;
            BreakOptions more;
            more.role = role;
            more.size = 0.85 * size;
            more.width = std::max(size, e.colW - indent - labelW - 2.1 * size);
            more.align = "left";
            std::vector<Line> extraLines = e.breakLines(e.words({Run{extra, italic}}, role, more.size), more);
            e.ensure(static_cast<double>(extraLines.size()) * 0.9 * e.lead, c.el);
            for (const Line& line : extraLines) {
                e.drawLine(e.cur().ops, line, e.cur().x + indent + 0.6 * size, e.y + 0.7 * e.lead, more.width);
                e.y += 0.9 * e.lead;
            }
        }
    }
}

// ---- chapter headings ----

void splitHeading(Ctx& c, const std::string& label, const std::string& title) {
    // The label is set large at the left, with the title in spaced capitals at 0.55 of that size,
    // either beside it on the right or below it, followed by a full-width rule.
    Engine& e = c.e;
    const double size = e.size;
    const double L = size * num(c.style, "numSize", 1);
    const double titleSize = 0.55 * L, line = 1.25 * L;
    const bool bold = num(c.style, "numWeight", 400) >= 600;
    const std::string lang = str(e.model, "lang");
    e.ensure(line + 1.5 * size, c.el);

    const double top = e.y;
    const int page = e.page;
    CenterOptions lo;
    lo.size = L;
    lo.role = "num";
    lo.bold = bold;
    lo.upper = true;
    lo.track = 0.03;
    lo.align = "left";
    lo.leadFactor = 1.25;
    CenterResult set = setCentered(e, label, c.el, lo);

    if (filled(title)) {
        RunStyle labelStyle;
        labelStyle.bold = bold;
        labelStyle.track = 0.03;
        RunStyle titleStyle;
        titleStyle.track = 0.16;
        // The label is measured in capitals with the same tracking `setCentered` used, so that the
        // width test matches what was drawn.
        std::optional<Line> labelLine = filled(label) ? singleLine(e, text::toUpper(label, lang), "num", labelStyle, L)
                                                      : std::nullopt;
        std::optional<Line> titleLine = singleLine(e, text::toUpper(title, lang), "num", titleStyle, titleSize);
        double labelW = labelLine ? labelLine->natural : 0;
        double titleW = titleLine ? titleLine->natural : 0;
        // The title goes beside the label only if the label took one line, no page break happened,
        // and both fit. For example, with L = 20, a label 60 wide and a title 150 wide, 60 + 10 +
        // 150 must not exceed the column.
        const bool side = set.lines == 1 && e.page == page && labelW + 0.5 * L + titleW <= e.colW;

        CenterOptions to;
        to.size = titleSize;
        to.role = "num";
        to.upper = true;
        to.track = 0.16;
        const std::size_t from = e.cur().ops.size();
        if (side) {
            const double after = e.y;
            e.y = top;
            to.align = "right";
            // This lead factor makes the title's line height equal `line`, which is also the
            // label's line height. Both lines therefore share a baseline at 0.8 of that height,
            // measured from `top`.
            to.leadFactor = line / titleSize;
            setCentered(e, title, c.el, to);
            // After the side-by-side title, y is never left above the end of the label.
            e.y = std::max(e.y, after);
        } else {
            e.y += 0.05 * L;
            to.align = "left";
            to.leadFactor = 1.35;
            setCentered(e, title, c.el, to);
        }
        // The accent is applied only when the title stayed on the page where the heading began.
        if (auto accent = c.accent(); accent && e.page == page)
            colourText(e.cur(), from, e.cur().ops.size(), *accent);
    }

    e.y += 0.12 * L;
    c.e.push(LineOp{c.colX(), e.y, c.colX() + e.colW, e.y, 1.1, c.ruleColour()});
    e.y += 1.1 * size;
}

// A framed label is set inside a circle, diamond or square. An unframed label may get rules on
// both sides. Either kind may get a short rule below and accent colouring.
void chapterLabel(Ctx& c, const std::string& rawLabel, const std::string& align, double ownScale) {
    Engine& e = c.e;
    const double size = e.size;
    const double numSize = num(c.style, "numSize", 1);
    // A `numSize` above 1.5 counts as big: it is not enlarged by the extra 1.05, and its lines are
    // set closer.
    const bool big = numSize > 1.5;
    const double labelSize = size * numSize * (big ? 1 : 1.05) * ownScale;
    const std::string numCase = str(c.style, "numCase");
    const std::string lang = str(e.model, "lang");

    CenterOptions o;
    o.size = labelSize;
    o.role = "num";
    o.bold = num(c.style, "numWeight", 400) >= 600;
    o.italic = str(c.style, "numStyle") == "italic";
    // Capitals are used when `numCase` is "upper", or when the style numbers chapters with a word
    // and `numCase` does not ask for small caps or none.
    o.upper = numCase == "upper" ||
              (numCase != "smallcaps" && numCase != "none" && str(c.style, "number") == "chapter-word");
    o.smallcaps = !o.upper && numCase == "smallcaps";
    o.leadFactor = big ? 1.1 : 1.6;
    o.align = align;
    const std::string label = o.smallcaps ? text::toLower(rawLabel, lang) : rawLabel;

    // Only circle, diamond and square are drawn; any other value, or a value that is not a string,
    // means no frame.
    const Json* frameValue = c.style.is_object() && c.style.contains("numFrame") ? &c.style["numFrame"] : nullptr;
    std::string frame = frameValue && frameValue->is_string() ? frameValue->get<std::string>() : "";
    if (frame != "circle" && frame != "diamond" && frame != "square") frame.clear();
    const int page = e.page;
    std::size_t from = e.cur().ops.size(), to = from;

    if (!frame.empty()) {
        RunStyle look = runStyleFor(o, o.upper ? 0.14 : o.smallcaps ? 0.06 : 0);
        std::optional<Line> line = singleLine(e, o.upper ? text::toUpper(label, lang) : label, "num", look, labelSize);
        const double width = line ? line->natural : 0;
        // The radius is half the larger of the text width and 0.7 size, plus padding of 0.75 size
        // for a diamond or 0.5 otherwise. For example, size 20 and width 10 give 14/2 + 10 = 17
        // for a circle.
        const double r = std::max(width, 0.7 * labelSize) / 2 + labelSize * (frame == "diamond" ? 0.75 : 0.5);
        // Room is asked for the whole frame plus one body size, so the frame is not split across a
        // page.
        e.ensure(2 * r + size, c.el);
        from = e.cur().ops.size();
        double cx = align == "left" ? c.colX() + r : align == "right" ? c.colX() + e.colW - r : c.colX() + e.colW / 2;
        const double cy = e.y + r;
        ShapeOp shape;
        shape.kind = frame == "circle" ? ShapeOp::Kind::Circle
                     : frame == "diamond" ? ShapeOp::Kind::Diamond
                                          : ShapeOp::Kind::Square;
        shape.cx = cx;
        shape.cy = cy;
        shape.r = r;
        shape.width = 1.1;
        shape.colour = c.ruleColour();
        e.push(shape);
        // `from` is taken again after `ensure` and the shape, so that only the label's own text is
        // recoloured, on the page where it was drawn.
        from = e.cur().ops.size();
        if (line) {
            line->align = "center";
            // The label is centred across the frame's diameter, with its baseline at 0.34 size
            // below the centre.
            e.drawLine(e.cur().ops, *line, cx - r, cy + 0.34 * labelSize, 2 * r);
        }
        to = e.cur().ops.size();
        e.y += 2 * r;
        if (flag(c.style, "numRule")) {
            e.y += 0.45 * size;
            ruleAt(c, std::max(3.2 * size, 2 * r + 1.4 * size), align);
        }
        e.y += 0.9 * size;
    } else {
        const double before = e.y;
        CenterResult set = setCentered(e, label, c.el, o);
        to = e.cur().ops.size();
        const bool samePage = e.page == page;
        // Flanking rules are drawn only when the label was set and stayed on one page.
        if (flag(c.style, "numFlank") && samePage && set.lines > 0) {
            const double width = set.width;
            // Each flank is at most 3.4 sizes long, and is shortened so that it fits in the half
            // of the leftover column beside the label, after the gap and a further 2 points.
            const double flank = std::min(3.4 * size, (e.colW - width) / 2 - 0.6 * set.size - 2);
            // Flanks shorter than 0.4 of the label size are left out.
            if (flank > 0.4 * set.size) {
                const double gap = 0.6 * set.size;
                // A label aligned left or right is moved inward by one flank and gap, so that the
                // outer flank stays in the column.
                double dx = align == "left" ? flank + gap : align == "right" ? -(flank + gap) : 0;
                if (dx != 0) shiftFrom(e.cur(), from, dx, 0);
                const double left = alignedX(c, width, align) + dx;
                // The height follows the label's first line, at its baseline (0.8 of the line
                // height) minus 0.3 size.
                const double h = before + set.size * o.leadFactor * 0.8 - 0.3 * set.size;
                const Colour colour = c.ruleColour();
                e.push(LineOp{left - gap - flank, h, left - gap, h, 0.7, colour});
                e.push(LineOp{left + width + gap, h, left + width + gap + flank, h, 0.7, colour});
            }
        }
        if (flag(c.style, "numRule")) {
            e.y += 0.15 * size;
            ruleAt(c, 3.2 * size, align);
            e.y += 0.9 * size;
        }
    }

    // The label is coloured only if it stayed on the page where it began and the book prints in
    // colour.
    if (flag(c.style, "numColor") && e.page == page)
        if (auto accent = c.accent()) colourText(e.cur(), from, to, *accent);
    e.y += 0.4 * size;
}

// The heading starts at the style's `sink` fraction of the area (0.2 by default). A `space` of
// "less" uses 40% of that, and "none" starts at the top.
void chapterHead(Ctx& c) {
    Engine& e = c.e;
    const Json& own = recordOf(c.element, "headOwn");
    const Json& head = recordOf(c.element, "head");
    const double size = e.size;
    const std::string ownSize = str(own, "size"), space = str(own, "space");
    const double ownScale = ownSize == "small" ? 0.8 : ownSize == "large" ? 1.25 : 1;
    const double styleSink = num(c.style, "sink", 0.2);
    const double sink = space == "none" ? 0 : space == "less" ? 0.4 * styleSink : styleSink;
    e.y = e.top + c.area() * sink;

    // The element's own alignment wins. Otherwise the style's `headAlign` is used if it is left or
    // right, and anything else centres.
    std::string align = str(own, "align");
    if (align != "left" && align != "right" && align != "center") {
        align = str(c.style, "headAlign");
        if (align != "left" && align != "right") align = "center";
    }
    const bool picture = !headImageKey(c).empty();
    std::string position = str(c.element, "headImgPos", str(c.style, "headImgPos", "above"));
    // A picture goes below the heading only in a centred heading. In every other case it is drawn
    // above.
    const bool pictureBelow = picture && position == "below" && align == "center";

    if (picture && !pictureBelow) {
        // A picture above the heading raises the start to no lower than 8% of the area.
        e.y = e.top + c.area() * std::min(sink, 0.08);
        headImage(c, align, 1.4 * size);
    }
    if (flag(c.style, "topRule")) {
        e.push(LineOp{c.colX(), e.y, c.colX() + e.colW, e.y, 1.4, c.ruleColour()});
        e.y += 0.9 * size;
    }
    const std::string ornament = str(c.style, "headOrnament");
    if (ornament == "above") headOrnament(c, align, 1.1 * size);

    const std::string label = str(head, "label"), title = str(head, "title");
    const bool split = flag(c.style, "headSplit") && (filled(label) || filled(title));
    if (split) {
        splitHeading(c, label, title);
    } else {
        if (filled(label)) chapterLabel(c, label, align, ownScale);
        if (filled(title)) {
            const bool rules = flag(c.style, "rules");
            if (rules) {
                rule(c, 0.76 * e.colW);
                e.y += 0.5 * size;
            }
            const std::string letters = str(c.style, "titleCase");
            // Titles not in capitals are set 1.05 times larger. A centred title uses only 86% of
            // the column.
            CenterOptions o = titleLook(c, size * num(c.style, "titleSize", 1) * (letters == "upper" ? 1 : 1.05) * ownScale);
            o.upper = letters == "upper";
            o.smallcaps = letters == "smallcaps";
            o.track = num(c.style, "titleTrack");
            o.align = align;
            o.widthFactor = align == "center" ? 0.86 : 1;
            const int titlePage = e.page;
            const std::size_t titleOps = e.cur().ops.size();
            setCentered(e, o.smallcaps ? text::toLower(title, str(e.model, "lang")) : title, c.el, o);
            if (rules) {
                e.y += 0.2 * size;
                if (e.page == titlePage) clearOfInk(c, titleOps, 0.2 * size);
                rule(c, 0.76 * e.colW);
                e.y += 0.3 * size;
            }
        }
    }

    CenterOptions sub;
    sub.italic = true;
    sub.align = align;
    setCentered(e, str(head, "subtitle"), c.el, sub);
    CenterOptions by;
    by.size = 0.95 * size;
    by.smallcaps = true;
    by.align = align;
    setCentered(e, str(head, "author"), c.el, by);

    if (ornament == "below") {
        e.y += 0.9 * size;
        headOrnament(c, align, 0);
    }
    if (pictureBelow) {
        e.y += 1.2 * size;
        headImage(c, align, 0);
    }

    // The gap after the heading is two leads scaled by `bottomSpace` / 2.2, so the default of 2.2
    // gives exactly two leads.
    const double gap = 2 * e.lead * num(c.style, "bottomSpace", 2.2) / 2.2;
    e.y += gap;
    // Without an own `space` setting, the text starts no higher than 40% of the area plus the gap
    // minus two leads. For example, with a top of 50, an area of 600 and the default gap, y ≥ 290.
    if (space.empty()) e.y = std::max(e.y, e.top + 0.4 * c.area() + gap - 2 * e.lead);
}

// ---- sides and picture pages before the opening ----

void openingPages(Ctx& c) {
    // Page indexes are even on rectos, because a book ends on a verso when its page count is even.
    // `even()` is therefore true when the next page would be a recto.
    Engine& e = c.e;
    std::string begin = str(c.element, "beginOn", "right");
    if (begin != "left" && begin != "either") begin = "right";
    const std::string key = str(c.element, "picturePage");
    const std::string extent = str(c.element, "picturePageExtent", "margins");
    // A spread needs both halves that `Preparer::derive` cuts. If either is missing, the whole
    // picture gets a page of its own.
    const bool spread = flag(c.element, "pictureSpread") && c.hasPicture(key + "#L") && c.hasPicture(key + "#R");
    // A spread whose halves could not be made still gets its picture on a
    // page of its own.
    const bool picture = !spread && c.hasPicture(key);
    auto even = [&] { return e.pages.size() % 2 == 0; };

    if (spread) {
        // A blank page is added when needed so that the left half lands on a verso, facing the
        // opening on the next recto.
        if (even()) e.newPage(-1, {false, true, false});
        e.newPage(c.el, {false, false, true});
        paintOver(e, key + "#L", imageBox(e, extent, e.cur().side, true));
    } else if (picture) {
        // A picture page faces its opening. When the opening must be on a recto, the picture takes
        // the verso before it; when the opening is on a verso, the picture is put on a recto.
        if (begin == "right" && even()) e.newPage(-1, {false, true, false});
        else if (begin == "left") e.startOnRight();
        e.newPage(c.el, {false, false, true});
        fullPicture(e, key, extent, extent == "bleed" ? "fill" : "fit");
    } else if (begin == "right") {
        e.startOnRight();
    } else if (begin == "left" && even()) {
        e.newPage(-1, {false, true, false});
    }

    // The opening page itself. A spread's right half is painted on it, under whatever the element
    // draws.
    e.newPage(c.el, {true, false, false});
    if (spread) paintOver(e, key + "#R", imageBox(e, extent, e.cur().side, true));
    // The opening page index recorded here is what `layoutBook` copies into each element's
    // `startPage`.
    if (c.el >= 0 && static_cast<std::size_t>(c.el) < e.startPage.size()) e.startPage[static_cast<std::size_t>(c.el)] = e.page;
}

// The spread's left half goes on the page `openingPages` just opened, and the right half on the
// page after it. Without both halves, the whole picture is drawn; without any prepared picture,
// the page stays empty.
void fullImagePage(Ctx& c) {
    Engine& e = c.e;
    const std::string key = str(c.element, "image");
    const std::string extent = str(c.element, "extent", "margins");
    if (str(c.element, "span") == "spread" && c.hasPicture(key + "#L") && c.hasPicture(key + "#R")) {
        paintOver(e, key + "#L", imageBox(e, extent, e.cur().side, true));
        e.newPage(c.el);
        paintOver(e, key + "#R", imageBox(e, extent, e.cur().side, true));
        return;
    }
    if (!c.hasPicture(key)) return;
    fullPicture(e, key, extent, str(c.element, "scale", "fit"));
}

// A blank line draws nothing. Otherwise it is set as a centred paragraph, without indent, one lead
// below the text before it.
void closingLine(Engine& e, int el, const std::string& html, double scale) {
    if (!filled(html)) return;
    ParagraphOptions o;
    o.scale = scale;
    o.align = "center";
    o.indent = 0;
    o.before = e.lead;
    e.paragraph(html, el, o);
}

}  // namespace

// Every element first gets its side and picture pages from `openingPages`. Special pages return
// early, and the rest get a heading, their blocks and closing lines, and may then be moved down on
// the page.
void composeElement(Engine& engine, int el) {
    // A model with no style object composes with an empty style, so every style field takes its
    // default.
    static const Json NO_STYLE = Json::object();
    const Json& style = engine.model.is_object() && engine.model.contains("style") && engine.model["style"].is_object()
                            ? engine.model["style"]
                            : NO_STYLE;
    Ctx c{engine, el, elementAt(engine, el), style};
    const std::string type = str(c.element, "type");

    openingPages(c);

    // The half title sets the book's title, not the element's, at 28% of the area.
    if (type == "halftitle") {
        engine.y = engine.top + 0.28 * c.area();
        CenterOptions o;
        o.size = 1.4 * engine.size;
        o.smallcaps = str(style, "titleCase") == "smallcaps";
        o.bold = num(style, "titleWeight", 400) >= 600;
        setCentered(engine, str(recordOf(engine.model, "book"), "title"), el, o);
        return;
    }
    if (type == "title") return titlePage(c);
    // A volume that has blocks falls through and is composed like other text, but without a
    // heading.
    if (type == "volume" && !hasBlocks(c.element)) return volumePage(c);
    if (type == "part") return partPage(c);
    if (type == "fullimage") return fullImagePage(c);
    if (type == "toc") return contentsPage(c);

    const Json& own = recordOf(c.element, "headOwn");
    const std::string place = str(own, "place");
    const bool prose = flag(c.element, "prose");
    // Dedications that are not marked as prose, and epigraphs, start at 28% of the area, or at the
    // top when the element sets a `place`.
    if ((type == "dedication" && !prose) || type == "epigraph")
        engine.y = place.empty() ? engine.top + 0.28 * c.area() : engine.top;

    // The page and operation index before the heading, so that the element's content can be moved
    // as a whole.
    const int markPage = engine.page;
    const std::size_t markOps = engine.cur().ops.size();
    // A volume with pages of its own is its own title page: no heading.
    if (type != "volume" && c.element.contains("head") && c.element["head"].is_object()) chapterHead(c);

    layBlocks(engine, el);
    closingLine(engine, el, str(c.element, "socials"), 0.85);
    // The credit is a book word the author may have reworded: text, not markup.
    closingLine(engine, el, html::escapeText(str(c.element, "credit")), 0.7);

    // Content is moved only if the whole element stayed on one page.
    if (engine.page != markPage) return;
    double down = 0;
    if (place == "center") down = std::max(0.0, (engine.bottom - engine.y) / 2);
    else if (type == "copyright") down = std::max(0.0, engine.bottom - engine.y);
    if (down > 0) {
        shiftFrom(engine.cur(), markOps, 0, down);
        engine.y += down;
    }
}

}  // namespace orvelle::print
