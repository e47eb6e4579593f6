// The book stylesheet: derived values, the rules that depend on the style and
// the options, scoping, safe font stacks, and one golden stylesheet per
// built-in style.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/render/styles.h"
#include "core/render/stylesheet.h"
#include "core/render/stylesheet_writer.h"

namespace orvelle::render {
namespace {

using json::Json;

// Tests the book stylesheet builder by resolving a built-in style, with optional modifications,
// into style JSON, rendering it to CSS, and then checking the output rule by rule. styleOf wraps a
// style id and its mods in a minimal book and lets currentStyle resolve it. css fills in defaults
// for options, scope, platform and preview, and always passes the same measured font metrics.
// ruleOf and rulesOf find the text "selector { " in the output and return the declarations up to
// the next " }". The tests cover derived numbers, rules that depend on options, scoping, the
// escaping of font names and the order of rules, and they compare whole sheets with golden files
// kept in GOLDEN_DIR beside the metrics file.
const std::string GOLDEN_DIR = std::string(ORVELLE_SOURCE_DIR) + "/tests/render/css_golden/";

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, which the
// golden test reports as a missing file rather than a mismatch.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The measured metrics of the library fonts, kept beside the golden files so
// that the stylesheets do not depend on whether the font assets are installed.
const FontMeasures& measured() {
    // Function-local statics are built on the first call and shared by every test in the run, so
    // the file is parsed only once.
    static const Json tables = Json::parse(readText(GOLDEN_DIR + "metrics.json"));
    // FontMeasures receives a pointer to tables. Because tables is constructed first, it is
    // destroyed after m, so the pointer stays valid for m's whole life.
    static const FontMeasures m{&tables};
    return m;
}

// The book has the style id and no elements. Mods go under styleMods keyed by the same id, so they
// apply only to that style.
Json styleOf(std::string_view id, const Json& mods = Json::object()) {
    Json book = {{"styleId", std::string(id)}, {"elements", Json::array()}};
    // With empty mods the book gets no styleMods key at all, so the unmodified style is what gets
    // resolved.
    if (!mods.empty()) book["styleMods"][std::string(id)] = mods;
    return currentStyle(book, Json::array());
}

// Each default means something: no options, no scope (a plain body rule), no platform and a
// default preview target.
std::string css(const Json& style, const Json& opts = Json::object(), std::string_view scope = {},
                std::string_view platform = {}, PreviewTarget preview = {}) {
    return buildCSS(style, opts, scope, platform, preview, measured());
}

// The declarations of the first rule whose selector list is exactly `selector`.
std::string ruleOf(const std::string& sheet, const std::string& selector) {
    // Matching only at the start of the sheet or right after a newline keeps "p" from matching the
    // tail of "blockquote.verse p { ". It also skips indented rules inside @media blocks.
    std::string head = selector + " { ";
    // rfind(head, 0) == 0 is a starts-with test. Otherwise the search looks for the head at the
    // start of a later line.
    std::size_t at = sheet.rfind(head, 0) == 0 ? 0 : sheet.find('\n' + head);
    // A match after a newline points at the newline itself, so step one character onto the
    // selector.
    if (at != 0 && at != std::string::npos) ++at;
    // An absent selector gives an empty string. Tests such as the harbor first-child check rely on
    // "" meaning there is no such rule.
    if (at == std::string::npos) return {};
    std::size_t end = sheet.find(" }", at);
    // For "a { color: inherit; text-decoration: none; }" this returns "color: inherit;
    // text-decoration: none;", without the head or the closing " }".
    return sheet.substr(at + head.size(), end - at - head.size());
}

// Every rule for `selector`, joined: later rules refine earlier ones.
std::string rulesOf(const std::string& sheet, const std::string& selector) {
    std::string out, head = selector + " { ";
    // Each match moves the search past its head, so every occurrence is visited once.
    for (std::size_t at = 0; (at = sheet.find(head, at)) != std::string::npos; at += head.size()) {
        // A match counts when it starts the sheet or follows a newline or a space. The space case
        // takes in the indented rules inside @media blocks.
        if (at != 0 && sheet[at - 1] != '\n' && sheet[at - 1] != ' ') continue;
        std::size_t end = sheet.find(" }", at);
        // Each rule's declarations are followed by a space, so tests can search the joined text
        // with find() across rule boundaries.
        out += sheet.substr(at + head.size(), end - at - head.size()) + " ";
    }
    return out;
}

TEST(StylesheetDerived, BodyScaleBringsFontsToAClassicXHeight) {
    struct Case {
        double xHeight, bodySize, scale;
    };
    const Case cases[] = {
        {0.405, 1, 1.05},   // EB Garamond: would grow to 1.16, capped
        {0.5, 1, 0.94},     // Lora
        {0.53, 0.92, 0.88}, // Libre Baskerville: the design's own size does not count
        {0.6, 0.92, 0.92},  // nearly all capitals: the design's size
        {0.7, 1, 1},
        {0, 0.95, 0.95},    // unknown
        {0.255, 1, 1.05},   // Tangerine
        {0.58, 1, 0.81},
    };
    // The table pins the upper bound of 1.05 (EB Garamond and Tangerine both reach it). It also
    // checks that an x-height of 0 falls back to the design's own body size.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(bodyScaleFor(c.xHeight, c.bodySize), c.scale) << c.xHeight;

    Json harbor = styleOf("harbor");  // EB Garamond, line height 1.4
    EXPECT_DOUBLE_EQ(bodyScale(harbor, measured()), 1.05);
    std::string sheet = css(harbor);
    // The body size is the scale written as a percentage: 1.05 becomes 105%.
    EXPECT_EQ(ruleOf(sheet, "body"), "font-family: 'EB Garamond', Garamond, Georgia, serif; line-height: 1.333; "
                                     "font-size: 105%;");
    // The Kindle sizes text itself: no body size, but the same line height.
    EXPECT_EQ(ruleOf(css(harbor, {}, "", "kindle"), "body"),
              "font-family: 'EB Garamond', Garamond, Georgia, serif; line-height: 1.333;");
    // Never tighter than 1.3.
    Json tight = harbor;
    // A requested line height of 1.2 must come out as 1.3 in the body rule.
    tight["lineHeight"] = 1.2;
    EXPECT_NE(ruleOf(css(tight), "body").find("line-height: 1.3;"), std::string::npos);
}

TEST(StylesheetDerived, AccessibleStylesKeepTheirOwnSizeLineHeightAndAlignment) {
    Json dyslexic = styleOf("dyslexic");
    // The options ask for justified text. The assertions below show that this style keeps left
    // alignment anyway.
    std::string sheet = css(dyslexic, {{"align", "justify"}});
    EXPECT_EQ(ruleOf(sheet, "body"),
              "font-family: 'OpenDyslexic', 'Comic Sans MS', Verdana, sans-serif; line-height: 1.7; font-size: 92%;");
    std::string p = ruleOf(sheet, "p");
    EXPECT_NE(p.find("text-align: left;"), std::string::npos);
    EXPECT_NE(p.find("margin-bottom: 0.7em;"), std::string::npos);  // spaced
    EXPECT_NE(p.find("hyphens: manual;"), std::string::npos);       // noHyphens
    // Small capitals become bold, and every subhead is set left.
    EXPECT_EQ(ruleOf(sheet, "h2.subhead.level-1"),
              "text-align: left; font-size: 1.05em; font-weight: 700; font-style: normal; font-variant: normal; "
              "text-transform: none; letter-spacing: 0;");
    // Verse quotations are set upright in this style.
    EXPECT_NE(ruleOf(sheet, "blockquote.verse p").find("font-style: normal;"), std::string::npos);
}

TEST(StylesheetDerived, BookOptionsDecideAlignmentAndHyphenation) {
    Json harbor = styleOf("harbor");
    std::string p = ruleOf(css(harbor), "p");
    // This is the complete default paragraph rule: justified, with automatic hyphenation limited
    // by the -webkit and hyphenate-limit-chars settings, plus orphan and widow control.
    EXPECT_EQ(p, "margin: 0; text-indent: 1.3em; text-align: justify; hyphens: auto; -webkit-hyphens: auto; "
                 "-webkit-hyphenate-limit-lines: 2; -webkit-hyphenate-limit-before: 4; "
                 "-webkit-hyphenate-limit-after: 4; hyphenate-limit-chars: auto 4 4; orphans: 2; widows: 2; "
                 "overflow-wrap: break-word;");
    std::string off = ruleOf(css(harbor, {{"align", "left"}, {"hyphenate", false}}), "p");
    EXPECT_NE(off.find("text-align: left;"), std::string::npos);
    EXPECT_NE(off.find("hyphens: manual; -webkit-hyphens: manual;"), std::string::npos);
    // Checks that no automatic hyphenation is left anywhere in the rule, not just that the manual
    // form was added.
    EXPECT_EQ(off.find("hyphens: auto"), std::string::npos);
    // indentSize 2 comes straight through as a text-indent of 2em.
    Json indent = styleOf("harbor", {{"indentSize", 2}});
    EXPECT_NE(ruleOf(css(indent), "p").find("text-indent: 2em;"), std::string::npos);
}

TEST(StylesheetRules, PlainLinksLeaveTheContentsUnderlinedUnlessItSaysNo) {
    std::string plain = css(styleOf("harbor", {{"links", "plain"}}));
    // With plain links, ordinary links lose their underline but contents links keep theirs.
    EXPECT_EQ(ruleOf(plain, "a"), "color: inherit; text-decoration: none;");
    EXPECT_EQ(ruleOf(plain, ".toc a"), "color: inherit; text-decoration: underline;");
    // The contents' own underline setting of "no" overrides that exception.
    std::string noToc = css(styleOf("harbor", {{"links", "plain"}, {"toc", {{"underline", "no"}}}}));
    EXPECT_EQ(ruleOf(noToc, ".toc a"), "color: inherit; text-decoration: none;");
    EXPECT_EQ(ruleOf(css(styleOf("harbor")), "a"), "color: inherit; text-decoration: underline;");
}

TEST(StylesheetRules, ScopePrefixesEverySelectorAndSizesFromTheReader) {
    // Each comma-separated selector is trimmed and prefixed, then the list is rejoined with ", ".
    // Whitespace inside a selector, like the double space in "b  c", is kept as is.
    EXPECT_EQ(scopeSelectors(" a ,b  c,  .d > e ", ".scope"), ".scope a, .scope b  c, .scope .d > e");
    // An empty scope returns the list unchanged.
    EXPECT_EQ(scopeSelectors("a, b", ""), "a, b");
    std::string sheet = css(styleOf("harbor"), {}, ".pv");
    // Scoped output has no body selector at all, and the sheet must open with the scope's own
    // rule.
    EXPECT_EQ(sheet.find("body"), std::string::npos);
    EXPECT_EQ(sheet.rfind(".pv { ", 0), 0u);
    // The scoped size multiplies the reader's --reader-size variable, with a fallback of 1em, by
    // the style's 1.05 body scale.
    EXPECT_NE(ruleOf(sheet, ".pv").find("font-size: calc(var(--reader-size, 1em) * 1.05);"), std::string::npos);
    EXPECT_EQ(ruleOf(sheet, ".pv .chapter-head p, .pv .chapter-head h1, .pv .title-page p, .pv .halftitle h1, "
                            ".pv .title-page h1, .pv .toc li, .pv .dedication p, .pv .epigraph p, .pv .alsoby p, "
                            ".pv .align-center p, .pv .align-right p, .pv .part p, .pv h2.subhead, .pv li"),
              "hyphens: manual; -webkit-hyphens: manual;");
    // Rules inside media blocks are scoped too.
    EXPECT_NE(sheet.find("@media amzn-mobi {\n  .pv .toc { padding: 0; }"), std::string::npos);
    // A scoped preview on a Kindle device sizes like the Kindle.
    PreviewTarget kindle;
    // On a Kindle device the multiplier drops to 1, just as the unscoped Kindle output has no body
    // size.
    kindle.kindleDevice = true;
    EXPECT_NE(ruleOf(css(styleOf("harbor"), {}, ".pv", "", kindle), ".pv").find("* 1);"), std::string::npos);
}

TEST(StylesheetRules, HeadingSizesSpacesAndNumbers) {
    std::string sheet = css(styleOf("harbor"));  // titleSize 1.35, numSize 0.9, topSpace 4
    // The expected values work out as 1.35 × 0.8 for the small title, 0.9 × 1.25 for the large
    // number and 4 × 0.4 for the reduced top space.
    EXPECT_EQ(ruleOf(sheet, ".chapter-head.own-size-small .chapter-title"), "font-size: 1.08em;");
    EXPECT_EQ(ruleOf(sheet, ".chapter-head.own-size-large .chapter-number"), "font-size: 1.125em;");
    EXPECT_EQ(ruleOf(sheet, ".chapter-head.own-space-less"), "padding-top: 1.6em; min-height: 0;");
    EXPECT_EQ(ruleOf(sheet, ".chapter-head"),
              "margin: 0 0 2.2em; padding-top: 4em; text-align: center; page-break-inside: avoid;");
    // Small capitals: the title case rule and its default tracking.
    std::string title = ruleOf(sheet, ".chapter-title");
    EXPECT_NE(title.find("letter-spacing: 0.08em; font-variant: small-caps; text-transform: lowercase;"),
              std::string::npos);

    struct Case {
        const char* style;
        Json mods;
        const char* expected;  // in the rules for .chapter-number
    };
    const Case cases[] = {
        {"lantern", {}, "letter-spacing: 0.18em; text-transform: uppercase;"},  // chapter-word in tracked capitals
        {"holly", {}, "letter-spacing: 0.01em;"},                                // numCase none
        {"harbor", {}, "letter-spacing: 0.04em;"},
        {"holly", {}, "color: #2f5d44;"},
        {"harbor", {{"custom", {{"numCase", "smallcaps"}, {"numStyle", "italic"}}}},
         "font-style: italic; text-transform: lowercase; font-variant: small-caps; letter-spacing: 0.06em;"},
        {"longitude", {}, "display: inline-block; border-bottom: 1.5px solid #9e2b25; padding: 0 1.3em 0.4em;"},
    };
    // rulesOf joins every .chapter-number rule, so the expected declarations may come from any of
    // them.
    for (const Case& c : cases)
        EXPECT_NE(rulesOf(css(styleOf(c.style, c.mods)), ".chapter-number").find(c.expected), std::string::npos)
            << c.style << " " << c.expected;
    // Colour without an accent colour draws nothing.
    Json noAccent = styleOf("harbor", {{"custom", {{"numColor", true}}}});
    // numColor alone adds no colour declaration when the style defines no accent.
    EXPECT_EQ(rulesOf(css(noAccent), ".chapter-number").find("color:"), std::string::npos);
    // Rules and frames use the accent, else the text colour.
    EXPECT_NE(ruleOf(css(styleOf("ledger")), ".chapter-title").find("border-top: 1px solid currentColor;"),
              std::string::npos);
    EXPECT_NE(ruleOf(css(styleOf("signal")), ".chapter-head > :first-child").find("border-top: 2px solid currentColor"),
              std::string::npos);
    // harbor draws no rule or frame on the head's first child, so there is no such rule and ruleOf
    // returns "".
    EXPECT_EQ(ruleOf(css(styleOf("harbor")), ".chapter-head > :first-child"), "");
}

TEST(StylesheetRules, DropCapitalBoxesFollowTheMetrics) {
    struct Case {
        int lines;
        double L;
        DropFace body, drop;
        double k;
        double size, lineHeight, margin;
    };
    const Case cases[] = {
        {2, 1.4, {1.01, 0.27, 0.7}, {0.98, 0.37, 0.7}, 1.35, 4.05, 0.65, 0.15},
        {4, 1.5, {1.01, 0.3, 0.66}, {0.98, 0.37, 0.7}, 1, 7.371429, 0.6, 0.15},
        {3, 1.333, {1.01, 0.3, 0.66}, {1.01, 0.3, 0.66}, 1, 5.039394, 0.75, 0},
    };
    for (const Case& c : cases) {
        // fontSize is checked to within 1e-6 because expected values like 7.371429 are rounded to
        // six places. lineHeight and marginTop are checked to within 1e-9.
        DropCapBox b = dropCapBox(c.lines, c.L, c.body, c.drop, c.k);
        EXPECT_NEAR(b.fontSize, c.size, 1e-6);
        EXPECT_NEAR(b.lineHeight, c.lineHeight, 1e-9);
        EXPECT_NEAR(b.marginTop, c.margin, 1e-9);
    }
    std::string sheet = css(styleOf("willow"));
    std::string drop = ruleOf(sheet, ".dropcap");
    // A starts-with check: the fixed declarations must lead the rule. The computed font size that
    // follows is not pinned here.
    EXPECT_EQ(drop.rfind("float: left; font-family: 'Pinyon Script', 'Snell Roundhand', cursive; font-weight: 400; "
                         "font-style: normal; padding: 0; font-size: ",
                         0),
              0u);
    // This checks the margin that ends the rule.
    EXPECT_NE(drop.find(" 0.08em 0 0;"), std::string::npos);
    EXPECT_EQ(ruleOf(sheet, ".dropcap.raised"),
              "float: none; font-size: 3.24em; line-height: 1; margin: 0 0.02em 0 0; vertical-align: baseline;");
}

// A first paragraph shorter than a drop capital must not let the next block
// rise beside the capital; quotations sit clearly in from a paragraph's
// first-line indent, on narrow screens too.
TEST(StylesheetRules, DropCapitalClearsAndQuotationsAreInset) {
    std::string sheet = css(styleOf("willow"));
    // Whatever block follows the first paragraph clears the float.
    EXPECT_EQ(ruleOf(sheet, "p.first + *"), "clear: left;");
    EXPECT_EQ(ruleOf(sheet, "blockquote"), "margin: 1.2em 2em 1.2em 2.5em;");
    // The two-space indent marks the rule inside the narrow-screen @media block, which brings
    // quotations in less on small screens.
    EXPECT_NE(sheet.find("  blockquote { margin-left: 1.8em; margin-right: 1em; }"), std::string::npos);
}

TEST(StylesheetRules, PhotoFramesMessagesAndCaptions) {
    // An identity selector mapping, so the helper functions' output is unscoped and can be
    // compared literally.
    auto sel = [](std::string_view s) { return std::string(s); };
    struct Frame {
        const char* photo;
        const char* decls;
    };
    const Frame frames[] = {
        {"none", ""},
        {"border", "border: 1px solid currentColor;"},
        {"heavy", "border: 3px solid currentColor;"},
        {"double", "border: 3px double currentColor;"},
        {"mat", "border: 1px solid currentColor; padding: 5pt;"},
        {"rules", "border-top: 1px solid currentColor; border-bottom: 1px solid currentColor; padding: 4pt 0;"},
        {"frame", "border: 0.5em solid #fff; box-shadow: 0 0.1em 0.5em rgba(0,0,0,0.3);"},
    };
    for (const Frame& f : frames) {
        std::string out = photoFrameCSS(styleOf("harbor", {{"photo", f.photo}}), sel);
        // Frame "none" must produce no text at all. Every other frame produces exactly one rule
        // line ending in a newline.
        EXPECT_EQ(out, *f.decls ? std::string("figure.kind-photo img { ") + f.decls + " }\n" : "") << f.photo;
    }

    std::string phone = textsCSS(styleOf("harbor", {{"texts", "phone"}}), sel);
    EXPECT_NE(phone.find(".texts p.msg { display: table; text-indent: 0; text-align: left; padding: 0.42em 0.95em; "
                         "border-radius: 1.1em; border: none; margin: 0 auto 0.6em 1.4em; max-width: 72%; "
                         "background: #e9e9eb; color: #111; }"),
              std::string::npos);
    // Phone style also sets a second, coloured bubble with no border.
    EXPECT_NE(phone.find("background: #0b84ff; color: #ffffff; border: none;"), std::string::npos);
    std::string lines = textsCSS(styleOf("harbor", {{"texts", "lines"}}), sel);
    EXPECT_NE(lines.find("padding: 0.1em 0 0.1em 0.7em; border: none; border-left: 2px solid currentColor;"),
              std::string::npos);
    // The lines style has a mirrored, right-aligned variant that carries its rule on the right.
    EXPECT_NE(lines.find("border-right: 2px solid currentColor; padding: 0.1em 0.7em 0.1em 0; text-align: right;"),
              std::string::npos);
    std::string green = textsCSS(styleOf("harbor", {{"texts", "green"}}), sel);
    EXPECT_NE(green.find("border-radius: 0.55em;"), std::string::npos);
    EXPECT_NE(green.find("border: 1px solid #c8c8c8;"), std::string::npos);
    // Names in capitals unless the text style keeps them plain.
    EXPECT_NE(ruleOf(css(styleOf("harbor")), ".texts p.contact").find("text-transform: uppercase"), std::string::npos);
    // With phone texts, the contact rule has no text-transform at all.
    EXPECT_EQ(ruleOf(css(styleOf("harbor", {{"texts", "phone"}})), ".texts p.contact").find("text-transform"),
              std::string::npos);

    EXPECT_EQ(captionCSS(styleOf("harbor", {{"caption", "sans-caps"}}), sel),
              "figcaption.caption { font-family: Manrope, 'Helvetica Neue', Arial, sans-serif; font-size: 0.68em; "
              "text-transform: uppercase; letter-spacing: 0.08em; text-indent: 0; margin-top: 0.45em; "
              "text-align: center; }\n");
    EXPECT_EQ(captionCSS(styleOf("harbor", {{"caption", "rule"}}), sel),
              "figcaption.caption { font-size: 0.85em; font-style: italic; text-indent: 0; margin-top: 0.45em; "
              "text-align: center; border-top: 1px solid currentColor; padding-top: 0.4em; }\n");
}

TEST(StylesheetRules, TitlePageLinesNotesAndContents) {
    // Title in capitals, bold italic, size 1.2, no author line, author gap 4, content centred
    // vertically.
    Json tp = {{"title", "upper"}, {"titleLook", "bolditalic"}, {"titleSize", 1.2}, {"author", "none"},
               {"authorGap", 4}, {"vpos", "center"}};
    std::string sheet = css(styleOf("harbor", {{"titlePage", tp}}));
    // The expected 2.52em equals 1.2 × 2.1.
    EXPECT_NE(sheet.find(".title-page h1 { text-transform: uppercase; font-variant: normal; letter-spacing: 0.04em; "
                         "font-style: italic; font-weight: 700; font-size: 2.52em; }"),
              std::string::npos);
    EXPECT_NE(sheet.find(".title-page .subtitle { text-transform: none; font-variant: normal; font-style: italic; "
                         "font-weight: 400; font-size: 1em; }"),
              std::string::npos);
    EXPECT_NE(sheet.find(".title-page .series { text-transform: none; font-variant: small-caps; "
                         "letter-spacing: 0.06em; font-style: normal; font-weight: 400; font-size: 1em; }"),
              std::string::npos);
    EXPECT_NE(sheet.find(".title-page .author { margin-top: 5.33em !important; }"), std::string::npos);
    EXPECT_NE(sheet.find(".title-page { padding-top: 0; min-height: 88vh;"), std::string::npos);
    // Unscoped output must not use the container-query height unit. Only the paged preview below
    // sizes the title page to 97cqh.
    EXPECT_EQ(sheet.find("97cqh"), std::string::npos);
    PreviewTarget paged;
    paged.pages = true;
    EXPECT_NE(css(styleOf("harbor", {{"titlePage", tp}}), {}, ".pv", "", paged).find("height: 97cqh;"),
              std::string::npos);
    // The default title look leaves the design's title weight alone.
    std::string plain = css(styleOf("longitude"));
    EXPECT_NE(plain.find(".title-page h1 { text-transform: none; font-variant: normal; font-style: normal; "
                         "font-size: 2.1em; }"),
              std::string::npos);
    // The weight comes from the shared half-title and title rule, not from the title page's own
    // rule.
    EXPECT_NE(rulesOf(plain, ".halftitle h1, .title-page h1").find("font-weight: 700;"), std::string::npos);

    std::string notes = css(styleOf("harbor", {{"note", "handwriting"}, {"hand", "homemade-apple"}, {"note3", "letter"}}));
    EXPECT_EQ(ruleOf(notes, "blockquote.note"),
              "font-family: 'Homemade Apple', 'Bradley Hand', cursive; font-size: 0.95em; margin-left: 1.6em;");
    // Two rules for the same selector are joined here. The later font-style and margin-left
    // declarations override the earlier ones, as CSS applies the last declaration in a block.
    EXPECT_EQ(ruleOf(notes, "blockquote.note.note-v3"),
              "border: 0; padding: 0; font-style: normal; font-family: inherit; font-size: 1em; margin-left: 1.5em; "
              "font-style: italic; margin-left: 2.2em;");

    std::string centred = css(styleOf("harbor", {{"toc", {{"place", "centre"}, {"size", 1.1}, {"spacing", "roomy"},
                                                          {"headCase", "none"}, {"listFont", "head"}}}}));
    EXPECT_EQ(ruleOf(centred, ".toc"), "margin: 0; padding: 0;");
    EXPECT_EQ(ruleOf(centred, ".toc > ol"), "font-size: 1.1em; display: table; margin: 0 auto;");
    EXPECT_NE(ruleOf(centred, ".toc li").find("margin-bottom: 0.9em;"), std::string::npos);
    EXPECT_EQ(ruleOf(centred, ".toc-head .chapter-title"), "text-transform: none; font-variant: normal;");
    // listFont "head" sets the contents list in harbor's heading face.
    EXPECT_NE(centred.find(".toc > ol { font-family: 'EB Garamond'"), std::string::npos);
    std::string indented = css(styleOf("harbor"));
    // By default the contents are inset 5% and get a rule for chapter and nested entries. The
    // "lines" placement drops that rule and centres each entry instead.
    EXPECT_EQ(ruleOf(indented, ".toc"), "margin: 0; padding: 0 5%;");
    EXPECT_NE(indented.find(".toc li.toc-chapter, .toc li.toc-nested {"), std::string::npos);
    std::string lines = css(styleOf("harbor", {{"toc", {{"place", "lines"}}}}));
    EXPECT_EQ(lines.find(".toc li.toc-chapter, .toc li.toc-nested {"), std::string::npos);
    EXPECT_NE(ruleOf(lines, ".toc li").find("text-align: center;"), std::string::npos);

    std::string parts = css(styleOf("harbor", {{"custom", {{"partCase", "smallcaps"}}}}));
    EXPECT_NE(ruleOf(parts, ".part-number").find("text-transform: lowercase; font-variant: small-caps;"),
              std::string::npos);
}

TEST(StylesheetSafety, FontNamesCannotEndTheirDeclarationOrTheStyleElement) {
    struct Case {
        const char* stack;
        const char* safe;
    };
    const Case cases[] = {
        {"'EB Garamond', Garamond, Georgia, serif", "'EB Garamond', Garamond, Georgia, serif"},
        {"\"Open Sans\" , sans-serif", "'Open Sans', sans-serif"},
        {"Evil; color: red", "'Evil; color: red'"},
        {"'Evil</style><script>x</script>', serif", "'Evil\\3c /style\\3e \\3c script\\3e x\\3c /script\\3e ', serif"},
        {"'unclosed; } body { color: red", "'unclosed; } body { color: red'"},
        {"'It\\'s', serif", "'It\\'s', serif"},
        {"a\\b", "'a\\\\b'"},
        {"'line\nbreak'", "'line\\a break'"},
        {" , ,", ""},
    };
    // Double quotes become single quotes, and a name with unsafe characters is quoted whole. < and
    // > become the CSS hex escapes \3c and \3e, each ended by a space. A backslash is doubled, a
    // newline becomes \a, and empty entries are dropped, so a stack of only commas yields "".
    for (const Case& c : cases) EXPECT_EQ(css::safeStack(c.stack), c.safe) << c.stack;

    Json evil = styleOf("harbor");
    // Both the body and heading font names are set to text that tries to close the string, the
    // rule or the style element.
    evil["body"] = "x'; } body { background: red; } .a { b: '";
    evil["head"] = "</style><script>alert(1)</script>";
    std::string sheet = css(evil);
    EXPECT_EQ(sheet.find("</style"), std::string::npos);
    // The would-be rules stay inside the family name's string.
    EXPECT_NE(sheet.find("font-family: 'x\\'; } body { background: red; } .a { b: \\'';"), std::string::npos);
    // Braces only ever open and close rules: count them outside strings.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        char ch = sheet[i];
        if (inString) {
            // A backslash inside a string skips the next character, so an escaped quote does not
            // end the string.
            if (ch == '\\') ++i;
            else if (ch == '\'') inString = false;
        } else if (ch == '\'') {
            inString = true;
        } else if (ch == '{') {
            ++depth;
            ASSERT_LE(depth, 2);
        } else if (ch == '}') {
            --depth;
            ASSERT_GE(depth, 0);
        }
    }
    // Every string must be closed and every brace balanced by the end of the sheet.
    EXPECT_FALSE(inString);
    EXPECT_EQ(depth, 0);
}

TEST(StylesheetRules, RulesComeInTheirOrder) {
    std::string sheet = css(styleOf("signal"));
    // The leading newline makes each piece match only a rule at the start of a line, not an
    // indented copy inside a media block or a longer selector ending the same way.
    const char* order[] = {"body {", "\np {", "\np.first, p.after-break, p.noindent {", "\na {", "\n.heading-image {",
                           "\n.chapter-head {", "\n.chapter-head > :first-child {", "\n.chapter-number {",
                           "\n.chapter-title {", "\n.chapter-split {", "\npre.code {", "\n.callout {",
                           "\ntable.table {", "\n.chapter-number .frame {", "\n.head-ornament {", "\n.dropcap {",
                           "\n.scene-break {", "\nh2.subhead {", "\nblockquote {", "\nblockquote.note {",
                           "\n.texts {", "\nfigure.inline-image {", "\nfigure.full-image {", "\n.halftitle {",
                           "\n.copyright {", "\nsup.noteref-wrap {", "\np.glossary-entry {", "\n.part {",
                           "\n.toc {", "\n.empty-note {", "\n@media screen and (max-width: 420px) {",
                           "\n@media amzn-mobi {", "\n@media (prefers-color-scheme: dark) {"};
    std::size_t last = 0;
    for (const char* piece : order) {
        // Each search begins at the previous match, so the pieces must appear in this order. A
        // missing piece stops the test.
        std::size_t at = sheet.find(piece, last);
        ASSERT_NE(at, std::string::npos) << piece;
        last = at;
    }
    EXPECT_NE(sheet.find("  .chapter-head { padding-top: 1.5em; }"), std::string::npos);  // max(1.5, 3 − 1.5)
}

// One golden stylesheet per built-in style. Run with ORVELLE_UPDATE_GOLDEN=1
// to write them after a deliberate change, and read the difference.
TEST(StylesheetGolden, EveryBuiltInStyle) {
    // The mere presence of the variable turns on update mode, whatever its value.
    bool update = std::getenv("ORVELLE_UPDATE_GOLDEN") != nullptr;
    for (const Json& s : STYLES()) {
        std::string id = s["id"];
        std::string sheet = css(styleOf(id));
        std::string path = GOLDEN_DIR + id + ".css";
        if (update) {
            // Update mode writes each file and skips the comparison, so an update run passes no
            // matter what changed.
            std::ofstream(path, std::ios::binary) << sheet;
            continue;
        }
        std::string golden = readText(path);
        // readText gives "" for a missing file, so this reports the path instead of showing a
        // full-sheet mismatch.
        ASSERT_FALSE(golden.empty()) << "missing " << path;
        EXPECT_EQ(sheet, golden) << id;
    }
}

}  // namespace
}  // namespace orvelle::render
