// The computed pieces of the stylesheet: body sizing, drop capitals, the
// photograph frame, message bubbles, captions and title page lines.
#include <algorithm>
#include <cmath>

#include "core/render/fonts.h"
#include "core/render/styles.h"
#include "core/render/stylesheet_writer.h"

namespace orvelle::render {

using namespace css;

namespace {

// Body sizing: every body font is brought to about the x-height of a classic
// book face, within limits, so that a font with small letters is not set too
// small and one with large letters is not set too big.
constexpr double PALATINO_XHEIGHT = 0.469;
// A face whose x-height is above this is all capitals or close to it, and
// scaling by its x-height would shrink it to nothing.
constexpr double EBOOK_CAPS_ONLY = 0.58;
constexpr double EBOOK_MAX_GROW = 1.05;
constexpr double EBOOK_MAX_SHRINK = 0.8;
// The gap kept above and below a drop capital inside its line box, in em of
// the body text.
constexpr double DROP_GAP = 0.12;

// Repacks the caps metrics of a font stack into the ascent, descent and cap-height fields that
// dropCapBox reads.
DropFace faceOf(const FontMeasures& measures, std::string_view stack) {
    CapMetrics m = measures.caps(stack);
    return {m.ascent, m.descent, m.capHeight};
}

// Looks up the entry of a style option table whose "value" field equals `value`. An unknown or
// missing value falls back to the table's first entry, so nullptr comes back only when the table
// is empty.
const Json* tableEntry(std::string_view table, std::string_view value) {
    const Json& list = styleOption(table);
    for (const Json& e : list)
        if (e.is_object() && e.value("value", "") == value) return &e;
    return list.empty() ? nullptr : &list[0];
}

}  // namespace

// With no loaded tables, the shared fontXHeight lookup answers. Otherwise user fonts carry their
// own x-height and other fonts are looked up by id in FONT_XHEIGHT. A stack with no resolvable
// font, or a missing or non-numeric entry, yields nullopt.
std::optional<double> FontMeasures::xHeight(std::string_view stack) const {
    if (!tables) return fontXHeight(stack);
    auto font = fontOfStack(stack);
    if (!font) return std::nullopt;
    if (font->user) return font->xh;
    auto all = tables->find("FONT_XHEIGHT");
    if (all == tables->end() || !all->is_object()) return std::nullopt;
    auto it = all->find(font->id);
    if (it == all->end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Follows the same order as xHeight, but the FONT_CAPS entry must be an array of exactly three
// numbers, taken in order into CapMetrics. Any other shape, a missing table or an unknown font
// gives a default CapMetrics.
CapMetrics FontMeasures::caps(std::string_view stack) const {
    if (!tables) return capMetrics(stack);
    auto font = fontOfStack(stack);
    auto all = tables->find("FONT_CAPS");
    if (!font || all == tables->end() || !all->is_object()) return {};
    auto it = all->find(font->id);
    if (it == all->end() || !it->is_array() || it->size() != 3) return {};
    for (const Json& v : *it)
        if (!v.is_number()) return {};
    return {(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>()};
}

double bodyScaleFor(double xHeight, double bodySize) {
    // A zero x-height (an unknown font, through bodyScale's value_or) or one past EBOOK_CAPS_ONLY
    // leaves the configured body size untouched.
    if (xHeight <= 0 || xHeight > EBOOK_CAPS_ONLY) return bodySize;
    // The ratio to the reference x-height is clamped to [0.8, 1.05] and rounded to two decimals.
    // An x-height of 0.5 gives 0.938, kept as 0.94; an x-height of 0.4 gives 1.1725, capped at
    // 1.05.
    double scale = std::clamp(PALATINO_XHEIGHT / xHeight, EBOOK_MAX_SHRINK, EBOOK_MAX_GROW);
    return std::round(scale * 100) / 100;
}

double bodyScale(const Json& style, const FontMeasures& measures) {
    double bodySize = numberOf(style, "bodySize", 1);
    // Accessible styles skip x-height matching and keep the configured size, which defaults to 1.
    if (flag(style, "accessible")) return bodySize;
    return bodyScaleFor(measures.xHeight(textOf(style, "body")).value_or(0), bodySize);
}

// The capital is sized so that its cap height spans n − 1 lines plus the
// body's cap height; its own line box is made just tall enough (plus a small
// gap) and the top margin then moves its cap top onto the cap top of the
// first text line. Everything is in em of the body text until the last step,
// which turns the margin into em of the capital, as CSS reads it.
DropCapBox dropCapBox(int lines, double L, const DropFace& B, const DropFace& D, double k) {
    // Gives the first body line's baseline from its line-box top, with the leftover leading split
    // evenly above and below. Subtracting the cap height then gives where the body capitals start.
    double baseline = (L - (B.ascent + B.descent)) / 2 + B.ascent;
    double bodyCapTop = baseline - B.capHeight;
    // Gives the capital size in body em, times dropScale. With 3 lines, L 1.4, both cap heights
    // 0.7 and k 1: s = (2·1.4 + 0.7) / 0.7 = 5.
    double s = ((lines - 1) * L + B.capHeight) / D.capHeight * k;
    // The gap above and below is divided by s to turn body em into the capital's em. The sum is
    // floored to a multiple of 0.05, so the line box never exceeds the computed height.
    double X = std::floor((D.ascent - D.descent + 2 * DROP_GAP / s) * 20) / 20;
    // Finds where the capital's baseline falls inside its own line box, scaled by s back into body
    // em so it can be compared with bodyCapTop.
    double capBaseline = ((X - D.ascent - D.descent) / 2 + D.ascent) * s;
    double margin = (bodyCapTop - capBaseline + D.capHeight * s) / s;
    // Snaps the margin to the nearest 0.05: 0.37 / 0.05 = 7.4 rounds to 7, giving 0.35.
    margin = std::round(margin / 0.05) * 0.05;
    return {s, X, margin};
}

std::string dropCapCSS(const Json& style, double lineHeight, const SelectorFn& sel, const FontMeasures& measures) {
    std::string head = stackOf(style, "head", "serif");
    // The capital's font defaults to the heading stack, which itself defaults to serif. Both go
    // through safeStack, so the rule gets only sanitised stacks or the literal serif.
    std::string font = stackOf(style, "dropFont", head);
    double k = numberOf(style, "dropScale", 1);
    DropFace body = faceOf(measures, textOf(style, "body"));
    DropFace drop = faceOf(measures, font);
    // Each call yields the size, line height and top margin for one line count; the right margin
    // is a fixed 0.08em gap to the text.
    auto box = [&](int lines) {
        DropCapBox b = dropCapBox(lines, lineHeight, body, drop, k);
        return Decls()
            .add("font-size", em(b.fontSize, 3))
            .add("line-height", num(b.lineHeight, 2))
            .add("margin", em(b.marginTop, 2) + " 0.08em 0 0");
    };
    std::string out;
    out += ruleText(sel, ".dropcap",
                    Decls()
                        .add("float", "left")
                        .add("font-family", font)
                        .add("font-weight", num(numberOf(style, "dropWeight", 400), 0))
                        .add("font-style", "normal")
                        .add("padding", "0")
                        .add(box(3)));
    // The two- and four-line variants repeat only the box declarations. Being more specific than
    // .dropcap, they override its three-line size, line height and margin while keeping its float
    // and font.
    out += ruleText(sel, ".dropcap.lines-2", box(2));
    out += ruleText(sel, ".dropcap.lines-4", box(4));
    // A raised capital stays in the line, sitting on the baseline at 2.4em times dropScale, with
    // no computed box.
    out += ruleText(sel, ".dropcap.raised",
                    Decls()
                        .add("float", "none")
                        .add("font-size", em(2.4 * k, 2))
                        .add("line-height", "1")
                        .add("margin", "0 0.02em 0 0")
                        .add("vertical-align", "baseline"));
    return out;
}

std::string photoFrameCSS(const Json& style, const SelectorFn& sel) {
    // frame is null only when PHOTO_FRAMES is empty; an unmatched photo value uses the table's
    // first entry.
    const Json* frame = tableEntry("PHOTO_FRAMES", textOf(style, "photo"));
    if (!frame) return {};
    double rule = numberOf(*frame, "rule", 0);
    double gap = numberOf(*frame, "gap", 0);
    // The border width is rule × 1.4 rounded, at least 1px. Rule 2 gives 2.8, written as 3px; rule
    // 0 gives 1px.
    std::string width = num(std::max(1.0, std::round(rule * 1.4)), 0) + "px";
    Decls d;
    // The styles are exclusive and checked in this order: shadow, rules, double, gap, then a bare
    // rule. A frame with none of them leaves d empty, and ruleText then returns an empty string.
    if (flag(*frame, "shadow")) {
        d.add("border", "0.5em solid #fff").add("box-shadow", "0 0.1em 0.5em rgba(0,0,0,0.3)");
    } else if (flag(*frame, "rules")) {
        d.add("border-top", width + " solid currentColor")
            .add("border-bottom", width + " solid currentColor")
            .add("padding", num(gap) + "pt 0");
    } else if (flag(*frame, "double")) {
        d.add("border", "3px double currentColor");
    } else if (gap > 0) {
        d.add("border", width + " solid currentColor").add("padding", num(gap) + "pt");
    } else if (rule > 0) {
        d.add("border", width + " solid currentColor");
    }
    return ruleText(sel, "figure.kind-photo img", d);
}

std::string textsCSS(const Json& style, const SelectorFn& sel) {
    Json t = textStyleOf(style);
    // Unknown fill values become "color", and any corner word other than round, soft or square
    // gives no rounding.
    std::string fill = oneOf(t, "fill", {"color", "outline", "none"}, "color");
    std::string corner = textOf(t, "corner");
    std::string radius = corner == "round" ? "1.1em" : corner == "soft" ? "0.55em" : corner == "square" ? "0.25em" : "0";
    bool rule = flag(t, "rule");
    Decls boxD;
    // With no fill the bubble has no box, and the rule flag draws a 2px bar on its left instead.
    if (fill == "none") {
        boxD.add("padding", rule ? "0.1em 0 0.1em 0.7em" : "0.1em 0").add("border", "none");
        if (rule) boxD.add("border-left", "2px solid currentColor");
    } else {
        boxD.add("padding", "0.42em 0.95em")
            .add("border-radius", radius)
            .add("border", fill == "outline" ? "1px solid currentColor" : "none");
    }
    Decls msg;
    // display: table shrinks the bubble to its text. The left margin and the automatic right
    // margin keep it on the left, at most 72% wide.
    msg.add("display", "table").add("text-indent", "0").add("text-align", "left").add(boxD);
    msg.add("margin", "0 auto 0.6em 1.4em").add("max-width", "72%");
    if (fill == "color") {
        // colourOf returns "" for anything but a hex colour, so a bad value falls back to the
        // grey.
        msg.add("background", colourOf(t, "them").empty() ? "#e4e4e4" : colourOf(t, "them")).add("color", "#111");
        if (flag(t, "outlineThem")) msg.add("border", "1px solid #c8c8c8");
    }
    if (textOf(t, "font") == "mono") msg.add("font-family", builtinStack("mono")).add("font-size", "0.92em");
    Decls me;
    // The me rule is written after the msg rule with equal specificity. On an element matching
    // both, its automatic left margin wins and moves the bubble to the right.
    me.add("margin-left", "auto").add("margin-right", "1.4em");
    if (fill == "color") {
        std::string meText = colourOf(t, "meText");
        me.add("background", colourOf(t, "me").empty() ? "#b9cfe3" : colourOf(t, "me"))
            .add("color", meText.empty() ? "#111" : meText)
            .add("border", "none");
    } else if (rule) {
        me.add("border-left", "none")
            .add("border-right", "2px solid currentColor")
            .add("padding", "0.1em 0.7em 0.1em 0")
            .add("text-align", "right");
    }
    return ruleText(sel, ".texts p.msg", msg) + ruleText(sel, ".texts p.me", me);
}

std::string captionCSS(const Json& style, const SelectorFn& sel) {
    const Json* cap = tableEntry("CAPTION_STYLES", textOf(style, "caption"));
    // An empty options table leaves every flag off, giving plain 0.85em text, centred.
    Json look = cap ? *cap : Json::object();
    bool caps = flag(look, "caps");
    Decls d;
    // Sans captions are set smaller, and smaller still when capitals are also on.
    if (flag(look, "sans")) d.add("font-family", builtinStack("manrope")).add("font-size", caps ? "0.68em" : "0.75em");
    else d.add("font-size", "0.85em");
    if (caps) d.add("text-transform", "uppercase").add("letter-spacing", "0.08em");
    // When caps and smallcaps are both set, both declarations are written and the later
    // letter-spacing, 0.04em, wins.
    if (flag(look, "smallcaps")) d.add("font-variant", "small-caps").add("letter-spacing", "0.04em");
    if (flag(look, "italic")) d.add("font-style", "italic");
    d.add("text-indent", "0").add("margin-top", "0.45em");
    d.add("text-align", oneOf(look, "align", {"left", "center", "right"}, "center"));
    if (flag(look, "rule")) d.add("border-top", "1px solid currentColor").add("padding-top", "0.4em");
    return ruleText(sel, "figcaption.caption", d);
}

std::string letters(std::string_view value, std::string_view spacing) {
    Decls d;
    // Only upper and smallcaps take the spacing; any other value resets transform and variant and
    // writes no letter-spacing.
    if (value == "upper")
        d.add("text-transform", "uppercase").add("font-variant", "normal").add("letter-spacing", spacing);
    else if (value == "smallcaps")
        d.add("text-transform", "none").add("font-variant", "small-caps").add("letter-spacing", spacing);
    else
        d.add("text-transform", "none").add("font-variant", "normal");
    return d.text();
}

std::string lineLook(std::string_view look, double base, double sizeFactor) {
    Decls d;
    // auto leaves the weight undeclared, so it inherits; any other look that is not bold sets 400.
    // For the size, base 1.2 and factor 0.9 give 1.08em.
    d.add("font-style", look == "italic" || look == "bolditalic" ? "italic" : "normal");
    if (look == "bold" || look == "bolditalic") d.add("font-weight", "700");
    else if (look != "auto") d.add("font-weight", "400");
    d.add("font-size", em(base * sizeFactor, 3));
    return d.text();
}

}  // namespace orvelle::render
