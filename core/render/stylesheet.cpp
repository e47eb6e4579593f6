// buildCSS: the root, paragraphs, headings, openings, breaks and subheads.
// The block rules follow in stylesheet_blocks.cpp.
#include "core/render/stylesheet.h"

#include <algorithm>
#include <cmath>

#include "core/render/fonts.h"
#include "core/render/styles.h"
#include "core/render/stylesheet_writer.h"

namespace orvelle::render {

using namespace css;

namespace {

// The line height ebooks get when a style names none, and the least any body
// size adjustment may leave.
constexpr double EBOOK_LEAD = 1.4;
constexpr double EBOOK_MIN_LINE = 1.3;

// "smallcaps" pairs small-caps with lowercase, so capitals typed in the title also render as small
// capitals. Any other value gives an empty declaration text.
std::string titleCaseRule(std::string_view titleCase) {
    if (titleCase == "upper") return Decls().add("text-transform", "uppercase").text();
    if (titleCase == "smallcaps") return Decls().add("font-variant", "small-caps").add("text-transform", "lowercase").text();
    return {};
}

void headingRules(Sheet& s, const SheetContext& c) {
    const Json& st = c.style;
    const std::string& align = c.headAlign;
    // 7. Heading pictures.
    s.rule(".heading-image", Decls().add("margin", "0 0 1.4em").add("text-align", align).add("text-indent", "0"));
    s.rule(".heading-image.below", Decls().add("margin", "1.2em 0 0"));
    // headImgSize is a fraction of the text width; for example, the default 0.6 becomes "60%".
    s.rule(".heading-image img", Decls()
                                     .add("width", num(numberOf(st, "headImgSize", 0.6) * 100, 0) + "%")
                                     .add("max-width", "100%")
                                     .add("height", "auto"));
    // 8. Space above is padding, since many reading systems drop a margin at
    //    the top of a page.
    double topSpace = numberOf(st, "topSpace", 3);
    double numSize = numberOf(st, "numSize", 1);
    double titleSize = numberOf(st, "titleSize", 1);
    s.rule(".chapter-head", Decls()
                                .add("margin", "0 0 " + em(numberOf(st, "bottomSpace", 2.2)))
                                .add("padding-top", em(topSpace))
                                .add("text-align", align)
                                .add("page-break-inside", "avoid"));
    // Table-of-contents heads are excluded, so only chapter heads are held to a 10em minimum. With
    // border-box, that minimum includes the top padding.
    s.rule(".chapter-head:not(.toc-head)", Decls().add("min-height", "10em").add("box-sizing", "border-box"));
    // 9. The element's own heading settings.
    for (const char* x : {"left", "center", "right"}) {
        std::string own = std::string(".chapter-head.own-align-") + x;
        s.rule(own + ", " + own + " > *, " + own + " .heading-image",
               Decls().add("text-align", std::string(x) + " !important"));
    }
    // The per-element size classes scale the style's own sizes; for example, titleSize 1.5 with
    // own-size-large gives 1.875em.
    for (auto [cls, factor] : {std::pair{"own-size-small", 0.8}, std::pair{"own-size-large", 1.25}}) {
        std::string own = std::string(".chapter-head.") + cls;
        s.rule(own + " .chapter-title", Decls().add("font-size", em(factor * titleSize, 3)));
        s.rule(own + " .chapter-number", Decls().add("font-size", em(factor * numSize, 3)));
    }
    // "Less" keeps 40% of the style's top space (3 becomes 1.2em) and drops the 10em minimum
    // height, so the shorter padding actually takes effect.
    s.rule(".chapter-head.own-space-less", Decls().add("padding-top", em(0.4 * topSpace, 3)).add("min-height", "0"));
    s.rule(".chapter-head.own-space-none", Decls().add("padding-top", "0").add("min-height", "0"));
    // 10.
    if (flag(st, "topRule"))
        s.rule(".chapter-head > :first-child",
               Decls().add("border-top", "2px solid " + c.ruleColour).add("padding-top", "0.8em"));
    // 11. The number.
    std::string numCase = textOf(st, "numCase");
    Decls number;
    number.add("font-family", c.numFont)
        .add("font-size", em(numSize))
        .add("font-weight", num(numberOf(st, "numWeight", 400), 0))
        .add("text-indent", "0")
        .add("text-align", align)
        .add("margin", "0 0 0.6em");
    // A spelled-out chapter word is forced to wide-tracked capitals unless the case is "none";
    // every other number format gets only light tracking here.
    if (textOf(st, "number") == "chapter-word" && numCase != "none")
        number.add("letter-spacing", "0.18em").add("text-transform", "uppercase");
    else
        number.add("letter-spacing", numCase == "none" ? "0.01em" : "0.04em");
    number.add("line-height", "1.1");
    s.rule(".chapter-number", number);
    // 12. The title.
    std::string titleCase = textOf(st, "titleCase");
    // When the style names no tracking, small-capital titles get wider default spacing (0.08em)
    // than other titles (0.01em).
    double track = numberOf(st, "titleTrack", titleCase == "smallcaps" ? 0.08 : 0.01);
    Decls title;
    title.add("font-family", c.head)
        .add("font-size", em(titleSize))
        .add("font-weight", num(numberOf(st, "titleWeight", 400), 0))
        .add("font-style", oneOf(st, "titleStyle", {"normal", "italic"}, "normal"))
        .add("letter-spacing", em(track))
        .addText(c.titleCase)
        .add("text-align", align)
        .add("text-indent", "0")
        .add("margin", "0")
        .add("line-height", "1.2");
    // Ruled titles gain lines above and below, and a 12% side margin that overrides the zero
    // margin set just above.
    if (flag(st, "rules"))
        title.add("border-top", "1px solid " + c.ruleColour)
            .add("border-bottom", "1px solid " + c.ruleColour)
            .add("padding", "0.45em 0")
            .add("margin", "0 12%");
    s.rule(".chapter-title", title);
    // 13.
    s.rule(".chapter-subtitle", Decls()
                                    .add("font-family", c.head)
                                    .add("font-style", "italic")
                                    .add("text-indent", "0")
                                    .add("text-align", align)
                                    .add("margin-top", "0.6em"));
    // 14. Split heading: the label never breaks; a long title goes under it
    //     from the left.
    s.rule(".chapter-split", Decls()
                                 .add("font-family", c.numFont)
                                 .add("text-indent", "0")
                                 .add("text-align", "justify")
                                 .add("text-align-last", "justify")
                                 .add("-moz-text-align-last", "justify")
                                 .add("font-size", "1em")
                                 .add("font-weight", "400")
                                 .add("margin", "0 0 1.1em")
                                 .add("padding-bottom", "0.3em")
                                 .add("border-bottom", "1.5px solid " + c.ruleColour)
                                 .add("line-height", "1.1")
                                 .add("hyphens", "none")
                                 .add("-webkit-hyphens", "none"));
    s.rule(".split-num, .split-sub", Decls().add("display", "inline-block"));
    s.rule(".split-num", Decls().add("white-space", "nowrap"));
    s.rule(".split-sub", Decls()
                             .add("max-width", "100%")
                             .add("text-align", "left")
                             .add("text-align-last", "left")
                             .add("-moz-text-align-last", "left")
                             .add("line-height", "1.35"));
    // A second rule for the same selector, emitted after the layout rule, adds the label's size
    // and capitals.
    s.rule(".split-num", Decls()
                             .add("font-size", em(numSize))
                             .add("font-weight", num(numberOf(st, "numWeight", 400), 0))
                             .add("text-transform", "uppercase")
                             .add("letter-spacing", "0.03em"));
    std::string accent = colourOf(st, "ruleColor");
    // The subtitle is sized from the number size, so numSize 2 gives 1.1em. It takes the rule
    // colour when the style names one, otherwise it inherits.
    s.rule(".split-sub", Decls()
                             .add("font-size", em(0.55 * numSize, 2))
                             .add("text-transform", "uppercase")
                             .add("letter-spacing", "0.16em")
                             .add("color", accent.empty() ? "inherit" : accent));
    // 15, 16.
    s.rule(".chapter-author", Decls()
                                  .add("font-variant", "small-caps")
                                  .add("letter-spacing", "0.08em")
                                  .add("text-indent", "0")
                                  .add("text-align", align)
                                  .add("margin-top", "0.6em"));
    s.rule(".lead", Decls().add("font-variant", "small-caps").add("letter-spacing", "0.04em"));
    s.rule("p.first-line::first-line", Decls().add("font-variant", "small-caps").add("letter-spacing", "0.05em"));
    // 17. Number colour and case.
    Decls numberLook;
    // Number colouring needs both the numColor flag and a valid rule colour; the flag alone adds
    // nothing.
    if (flag(st, "numColor") && !accent.empty()) numberLook.add("color", accent);
    if (textOf(st, "numStyle") == "italic") numberLook.add("font-style", "italic");
    if (numCase == "upper") numberLook.add("text-transform", "uppercase").add("letter-spacing", "0.14em");
    if (numCase == "smallcaps")
        numberLook.add("text-transform", "lowercase").add("font-variant", "small-caps").add("letter-spacing", "0.06em");
    // This rule is emitted after the base .chapter-number rule above, so for equal selectors its
    // case and tracking override the ones set there.
    s.rule(".chapter-number", numberLook);
}

void blockStartRules(Sheet& s, const SheetContext& c) {
    const Json& st = c.style;
    // 18. Code.
    s.rule("pre.code", Decls()
                           .add("font-family", c.mono)
                           .add("font-size", "0.78em")
                           .add("line-height", "1.45")
                           .add("white-space", "pre-wrap")
                           .add("word-wrap", "break-word")
                           .add("background", "rgba(127,127,127,0.1)")
                           .add("border", "1px solid rgba(127,127,127,0.35)")
                           .add("border-radius", "3px")
                           .add("padding", "0.7em 0.9em")
                           .add("margin", "1em 0")
                           .add("text-align", "left")
                           .add("page-break-inside", "auto"));
    // 19. Callouts.
    std::string accent = colourOf(st, "ruleColor");
    // Without a rule colour, the default bar colour is used. The tip, warning and plain variants
    // below then replace only the bar's colour.
    s.rule(".callout", Decls()
                           .add("margin", "1.2em 0")
                           .add("padding", "0.6em 1em")
                           .add("border-left", "4px solid " + (accent.empty() ? std::string("#5a6b7d") : accent))
                           .add("background", "rgba(127,127,127,0.09)")
                           .add("page-break-inside", "avoid"));
    s.rule(".callout-tip", Decls().add("border-left-color", "#3f7d4f"));
    s.rule(".callout-warning", Decls().add("border-left-color", "#b4572b"));
    s.rule(".callout-plain", Decls().add("border-left-color", "#8a8a8a"));
    s.rule(".callout p", Decls().add("text-indent", "0").add("margin", "0.35em 0").add("text-align", "left"));
    s.rule(".callout p.callout-title", Decls().add("font-family", c.head).add("font-weight", "bold").add("margin-top", "0.2em"));
    // 20. Tables.
    s.rule("table.table", Decls()
                              .add("width", "100%")
                              .add("border-collapse", "collapse")
                              .add("margin", "1em 0")
                              .add("font-size", "0.88em")
                              .add("line-height", "1.3")
                              .add("page-break-inside", "auto"));
    s.rule("table.table th, table.table td", Decls()
                                                 .add("border", "1px solid #8a8a8a")
                                                 .add("padding", "0.3em 0.5em")
                                                 .add("text-align", "left")
                                                 .add("vertical-align", "top")
                                                 .add("text-indent", "0"));
    s.rule("table.table th", Decls().add("font-weight", "bold").add("background", "rgba(127,127,127,0.12)"));
    // Tables normally may split across pages; only tables with the "keep" class are held together.
    s.rule("table.table.keep", Decls().add("page-break-inside", "avoid"));
    // 21. Volumes.
    s.rule(".volume-author", Decls()
                                 .add("font-variant", "small-caps")
                                 .add("letter-spacing", "0.08em")
                                 .add("text-align", "center")
                                 .add("text-indent", "0")
                                 .add("margin-top", "1.4em"));
    s.rule(".volume-cover", Decls().add("page-break-before", "always").add("text-align", "center").add("margin", "0"));
    // 22. Number frames.
    s.rule(".chapter-number .frame", Decls()
                                         .add("display", "inline-block")
                                         .add("width", "2.3em")
                                         .add("height", "2.3em")
                                         .add("line-height", "2.3em")
                                         .add("text-align", "center")
                                         .add("border", "1.5px solid " + c.ruleColour)
                                         .add("letter-spacing", "0"));
    s.rule(".chapter-number .frame.circle", Decls().add("border-radius", "50%"));
    // The diamond is a rotated square, so its box is smaller: a 1.9em side spans about 2.69em
    // corner to corner, close to the 2.3em frames. The inner span is rotated back by -45 degrees
    // so the digits stay upright.
    s.rule(".chapter-number .frame.diamond", Decls()
                                                 .add("width", "1.9em")
                                                 .add("height", "1.9em")
                                                 .add("line-height", "1.9em")
                                                 .add("-webkit-transform", "rotate(45deg)")
                                                 .add("transform", "rotate(45deg)")
                                                 .add("margin", "0.35em 0"));
    s.rule(".chapter-number .frame.diamond > span", Decls()
                                                        .add("display", "inline-block")
                                                        .add("-webkit-transform", "rotate(-45deg)")
                                                        .add("transform", "rotate(-45deg)"));
    s.rule(".chapter-number.framed", Decls().add("margin-bottom", "0.9em"));
    // 23. Flanks.
    s.rule(".chapter-number .flank", Decls()
                                         .add("display", "inline-block")
                                         .add("width", "2.6em")
                                         .add("border-top", "1px solid " + c.ruleColour)
                                         .add("vertical-align", "middle")
                                         .add("margin", "0 0.7em"));
    // The flex layout lets the flank lines shrink down to 0.8em each before the number itself has
    // to wrap on narrow screens.
    s.rule(".chapter-number.flanked",
           Decls().add("display", "inline-flex").add("align-items", "center").add("max-width", "100%"));
    s.rule(".chapter-number.flanked .flank", Decls().add("flex", "0 1 2.6em").add("min-width", "0.8em"));
    // 24. Heading ornament.
    double ornamentSize = numberOf(st, "ornamentSize", 1);
    s.rule(".head-ornament", Decls()
                                 .add("text-align", c.headAlign)
                                 .add("text-indent", "0")
                                 .add("margin", "0 0 1em")
                                 .add("line-height", "1"));
    s.rule(".head-ornament:last-child", Decls().add("margin", "1.1em 0 0"));
    // Heading ornaments are 1.3 times ornamentSize tall, slightly taller than the 1.2 used for
    // scene-break ornaments below.
    s.rule(".head-ornament .ornament", Decls().add("height", em(1.3 * ornamentSize, 2)));
    // 25. Rules under the number and the title.
    if (flag(st, "numRule"))
        s.rule(".chapter-number", Decls()
                                      .add("display", "inline-block")
                                      .add("border-bottom", "1.5px solid " + c.ruleColour)
                                      .add("padding", "0 1.3em 0.4em")
                                      .add("margin-bottom", "0.9em"));
    if (flag(st, "titleRule"))
        s.rule(".halftitle h1, .title-page h1", Decls()
                                                    .add("display", "inline-block")
                                                    .add("border-bottom", "1.5px solid " + c.ruleColour)
                                                    .add("padding", "0 0.4em 0.35em"));
    // 26. Title logo.
    s.rule(".title-page .tp-logo", Decls().add("text-align", "center").add("text-indent", "0").add("margin", "1.2em 0"));
    s.rule(".title-page .tp-logo img", Decls().add("height", "auto").add("display", "inline-block"));
    s.rule(".title-page .tp-logo-small img", Decls().add("width", "22%"));
    s.rule(".title-page .tp-logo-medium img", Decls().add("width", "34%"));
    s.rule(".title-page .tp-logo-large img", Decls().add("width", "50%"));
    s.rule(".title-page .tp-logo-top", Decls().add("margin", "0 0 1.4em"));
    s.rule(".title-page .tp-logo-bottom", Decls().add("margin-top", "2.5em"));
    // 27. Drop capitals and lead-ins.
    s.append(dropCapCSS(st, c.lineHeight, s.sel(), c.measures));
    // A first paragraph shorter than the capital would let the next block
    // rise beside it; that block starts below the capital instead.
    s.rule("p.first + *", Decls().add("clear", "left"));
    s.rule(".lead.lead-caps", Decls()
                                  .add("font-variant", "normal")
                                  .add("text-transform", "uppercase")
                                  .add("font-size", "0.82em")
                                  .add("letter-spacing", "0.09em"));
    s.rule(".lead.lead-italic", Decls().add("font-variant", "normal").add("font-style", "italic").add("letter-spacing", "0"));
    // 28. Breaks.
    s.rule(".scene-break", Decls().add("text-align", "center").add("margin", "1.3em 0").add("page-break-inside", "avoid"));
    s.rule(".ornament", Decls()
                            .add("height", em(1.2 * ornamentSize, 2))
                            .add("width", "auto")
                            .add("max-width", "100%")
                            .add("object-fit", "contain"));
    // A space break keeps its height but hides any text inside it, using transparent colour and
    // clipping.
    s.rule(".space-break", Decls()
                               .add("height", "2.9em")
                               .add("margin", "0")
                               .add("line-height", "1")
                               .add("overflow", "hidden")
                               .add("color", "transparent"));
    s.rule(".space-break.small", Decls().add("height", "1.45em"));
    // Both the older page-break-before and the newer break-before properties are set, so readers
    // that support either one start a new page.
    s.rule(".page-break", Decls()
                              .add("page-break-before", "always")
                              .add("break-before", "page")
                              .add("height", "0")
                              .add("overflow", "hidden")
                              .add("color", "transparent"));
}

void subheadRules(Sheet& s, const SheetContext& c) {
    const Json& st = c.style;
    // Accessible styles always align left. Otherwise subheads centre only when chapter heads
    // centre, and a right-aligned head gives left-aligned subheads.
    std::string fallbackAlign = c.accessible ? "left" : c.headAlign == "center" ? "center" : "left";
    s.rule("h2.subhead", Decls()
                             .add("font-family", c.head)
                             .add("font-size", "1em")
                             .add("font-weight", "600")
                             .add("margin", "1.6em 0 0.6em")
                             .add("text-align", fallbackAlign)
                             .add("page-break-after", "avoid"));
    static constexpr double BASE_SIZE[] = {1.05, 1, 0.95, 0.95, 0.9};
    // A style without its own subhead object takes the whole SUBHEAD_DEFAULT record; individual
    // levels are not merged with it.
    const Json subhead = st.contains("subhead") && st["subhead"].is_object() ? st["subhead"] : styleOption("SUBHEAD_DEFAULT");
    for (int level = 1; level <= 5; ++level) {
        std::string key = std::to_string(level);
        const Json entry = subhead.contains(key) && subhead[key].is_object() ? subhead[key] : Json::object();
        // A missing level entry reads as an empty object, so that level gets plain case, size
        // factor 1 and the fallback alignment.
        std::string kase = oneOf(entry, "case", {"smallcaps", "upper", "italic", "bold", "plain"}, "plain");
        // Small capitals are hard to read for the readers accessible styles
        // serve; they become bold.
        if (c.accessible && kase == "smallcaps") kase = "bold";
        std::string align = c.accessible ? "left" : oneOf(entry, "align", {"left", "center"}, fallbackAlign);
        // Bold gives 700; any non-plain case on level 1 gives 600; all other combinations give
        // 400.
        std::string weight = kase == "bold" ? "700" : (level == 1 && kase != "plain") ? "600" : "400";
        // The font size is the level's base size times the entry's factor, so level 3 with size
        // 1.2 gives 0.95 × 1.2 = 1.14em.
        s.rule("h2.subhead.level-" + key,
               Decls()
                   .add("text-align", align)
                   .add("font-size", em(BASE_SIZE[level - 1] * numberOf(entry, "size", 1), 3))
                   .add("font-weight", weight)
                   .add("font-style", kase == "italic" ? "italic" : "normal")
                   .add("font-variant", kase == "smallcaps" ? "small-caps" : "normal")
                   .add("text-transform", kase == "upper" ? "uppercase" : "none")
                   .add("letter-spacing", kase == "smallcaps" ? "0.06em" : kase == "upper" ? "0.12em" : "0"));
    }
}

}  // namespace

std::string buildCSS(const Json& style, const Json& opts, std::string_view scope, std::string_view platform,
                     PreviewTarget preview, const FontMeasures& measures) {
    std::string scopeText(scope);
    // The scope is copied into a string the lambda owns, because the string_view argument may not
    // outlive the Sheet that calls the lambda.
    Sheet s([scopeText](std::string_view selectors) { return scopeSelectors(selectors, scopeText); });
    SheetContext c(style);
    c.accessible = flag(style, "accessible");
    c.measures = measures;
    c.scoped = !scope.empty();
    c.pagedPreview = c.scoped && preview.pages;
    // Inside a scoped preview, the preview says whether a Kindle device is shown; outside one, the
    // platform name decides.
    bool kindle = c.scoped ? preview.kindleDevice : platform == "kindle";
    double scale = bodyScale(style, measures);
    // On Kindle the body size stays 1, so no font-size is set there; the scale still adjusts the
    // line height below.
    double bodySize = kindle ? 1 : scale;
    double lh = numberOf(style, "lineHeight", EBOOK_LEAD);
    // The line height is divided by the body scale, rounded to three decimals and never allowed
    // below 1.3. For example, 1.5 with scale 1.2 gives 1.25, which is raised to 1.3. Accessible
    // styles keep the style's value unchanged.
    if (!c.accessible) lh = std::max(EBOOK_MIN_LINE, std::round(lh / scale * 1000) / 1000);
    c.lineHeight = lh;
    std::string align = c.accessible ? "left" : oneOf(opts, "align", {"justify", "left"}, oneOf(style, "align", {"justify", "left"}, "justify"));
    // Hyphenation stays on unless the style sets noHyphens or the options hold an explicit boolean
    // false; a missing or non-boolean option leaves it on.
    bool hyphenate = !flag(style, "noHyphens") && !(opts.is_object() && opts.contains("hyphenate") &&
                                                    opts["hyphenate"].is_boolean() && !opts["hyphenate"].get<bool>());
    // Each font falls back to the previous one: headings use the body font, and chapter numbers
    // use the heading font, when the style names none.
    c.body = stackOf(style, "body", builtinStack("garamond"));
    c.head = stackOf(style, "head", c.body);
    c.numFont = stackOf(style, "numFont", c.head);
    c.mono = builtinStack("mono");
    c.sans = builtinStack("manrope");
    std::string accent = colourOf(style, "ruleColor");
    // With no valid rule colour, rules draw in currentColor and so follow the text colour.
    c.ruleColour = accent.empty() ? "currentColor" : accent;
    c.headAlign = oneOf(style, "headAlign", {"left", "center", "right"}, "center");
    c.titleCase = titleCaseRule(textOf(style, "titleCase"));

    // 1. Root.
    Decls root;
    root.add("font-family", c.body).add("line-height", num(lh, 3));
    // In a scoped preview, the style's size multiplies the reader's size variable (default 1em).
    // Unscoped output sets a percentage only when the size differs from 1, so 1.1 gives "110%".
    if (c.scoped) root.add("font-size", "calc(var(--reader-size, 1em) * " + num(bodySize, 3) + ")");
    else if (bodySize != 1) root.add("font-size", num(bodySize * 100, 0) + "%");
    // The root declarations go directly on the scope selector, or on body when unscoped, instead
    // of passing through the Sheet's selector scoping.
    s.rawRule(c.scoped ? scope : std::string_view("body"), root);
    // 2. Paragraphs.
    bool spaced = flag(style, "spaced");
    Decls p;
    // Spaced paragraphs drop the first-line indent and separate with a bottom margin instead.
    p.add("margin", "0").add("text-indent", spaced ? "0" : em(numberOf(style, "indentSize", 1.3))).add("text-align", align);
    if (spaced) p.add("margin-bottom", em(numberOf(style, "paraSpace", 0.7)));
    if (hyphenate)
        p.add("hyphens", "auto")
            .add("-webkit-hyphens", "auto")
            .add("-webkit-hyphenate-limit-lines", "2")
            .add("-webkit-hyphenate-limit-before", "4")
            .add("-webkit-hyphenate-limit-after", "4")
            .add("hyphenate-limit-chars", "auto 4 4");
    else
        p.add("hyphens", "manual").add("-webkit-hyphens", "manual");
    p.add("orphans", "2").add("widows", "2").add("overflow-wrap", "break-word");
    s.rule("p", p);
    // 3. Short display lines break only at the author's hyphens.
    s.rule(".chapter-head p, .chapter-head h1, .title-page p, .halftitle h1, .title-page h1, .toc li, .dedication p, "
           ".epigraph p, .alsoby p, .align-center p, .align-right p, .part p, h2.subhead, li",
           Decls().add("hyphens", "manual").add("-webkit-hyphens", "manual"));
    // 4-6.
    s.rule("p.first, p.after-break, p.noindent", Decls().add("text-indent", "0"));
    // Links keep the text colour; only the underline depends on the style's "links" setting.
    s.rule("a", Decls().add("color", "inherit").add("text-decoration", textOf(style, "links") == "plain" ? "none" : "underline"));
    s.rule(".smallcaps", Decls().add("font-variant", "small-caps").add("letter-spacing", "0.03em"));
    s.rule(".underline", Decls().add("text-decoration", "underline"));
    s.rule(".strike", Decls().add("text-decoration", "line-through"));
    s.rule(".mono", Decls().add("font-family", c.mono).add("font-size", "0.9em"));
    s.rule(".sans", Decls().add("font-family", c.sans));
    s.rule("sup, sub", Decls().add("font-size", "0.7em").add("line-height", "0"));
    // The groups are emitted in this order, so for selectors of equal weight a later group's rules
    // win over earlier ones.
    headingRules(s, c);
    blockStartRules(s, c);
    subheadRules(s, c);
    blockRules(s, c);
    return s.take();
}

}  // namespace orvelle::render
