// buildCSS, second half: quotations, verse, written notes, lists, messages,
// pictures, the title page and front matter, notes, parts, contents and the
// media variants for narrow screens, Kindle and dark mode.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/render/fonts.h"
#include "core/render/styles.h"
#include "core/render/stylesheet_writer.h"

namespace orvelle::render::css {
namespace {

// Looks up `key` in `record` and returns a reference to a static empty Json when `record` is not
// an object or lacks the key. Callers can then call is_object() on the result with no null check.
// The static lives for the whole program, so the returned reference never dangles.
const Json& member(const Json& record, std::string_view key) {
    static const Json NONE;
    if (!record.is_object()) return NONE;
    auto it = record.find(key);
    return it == record.end() ? NONE : *it;
}

// Emits, in order, the base quotation margin, the quotation look, verse, the three written-note
// variants, the aligned-paragraph classes, attribution, aligned blocks and lists. Rules that share
// a selector depend on this order, because in CSS a later rule of equal specificity wins.
void quoteRules(Sheet& s, const SheetContext& c) {
    const Json& st = c.style;
    // 30. Block quotations. Set in well beyond a paragraph's first-line indent
    // (about 1.5em), so a quotation reads as one at a glance.
    s.rule("blockquote", Decls().add("margin", "1.2em 2em 1.2em 2.5em"));
    // Only `italic`, `rule` and `quotemark` add anything. Any other value, or none, leaves
    // quotations with just the margins above.
    std::string quote = textOf(st, "quote");
    if (quote == "italic") {
        s.rule("blockquote.quote p", Decls().add("font-style", "italic"));
    } else if (quote == "rule") {
        // Narrows the left margin from 2.5em to 1.5em and adds 1em of padding. The text then
        // starts about where an unruled quotation's does, with the 2px rule sitting in the margin.
        s.rule("blockquote.quote", Decls()
                                       .add("border-left", "2px solid currentColor")
                                       .add("padding-left", "1em")
                                       .add("margin-left", "1.5em"));
    } else if (quote == "quotemark") {
        // The relative position anchors the absolutely placed mark to the quotation itself. The
        // 1.6em padding keeps the text clear of a mark drawn at left 0.
        s.rule("blockquote.quote", Decls().add("position", "relative").add("padding-left", "1.6em"));
        // The content is the CSS escape for U+201C, the opening curly double quote. It is drawn
        // large and faded in the heading face. The line-height of 1 and the small negative top
        // offset keep it from pushing the quotation's first line down.
        s.rule("blockquote.quote::before", Decls()
                                               .add("content", "\"\\201C\"")
                                               .add("position", "absolute")
                                               .add("left", "0")
                                               .add("top", "-0.15em")
                                               .add("font-family", c.head)
                                               .add("font-size", "3em")
                                               .add("line-height", "1")
                                               .add("opacity", "0.55"));
    }
    // Applies to paragraphs of every kind of quotation, so none of them takes the body's
    // first-line indent.
    s.rule("blockquote p", Decls().add("text-indent", "0").add("margin-bottom", "0.5em"));
    // 31. Verse.
    std::string verse = textOf(st, "verse");
    // Only the exact value `centered` centres verse. Every other value gives left-aligned lines
    // with a hanging indent.
    bool centred = verse == "centered";
    s.rule("blockquote.verse", Decls().add("margin-left", "2.5em").add("margin-right", "1em"));
    Decls line;
    line.add("text-align", centred ? "center" : "left");
    // Accessible output or `roman` sets verse upright. Otherwise it is italic.
    line.add("font-style", c.accessible || verse == "roman" ? "normal" : "italic");
    // For left-aligned verse, the -1.5em indent cancels the 1.5em padding on the first line only.
    // A line that wraps continues 1.5em further in, so its overrun reads as part of the same verse
    // line.
    if (centred) line.add("padding-left", "0").add("text-indent", "0");
    else line.add("padding-left", "1.5em").add("text-indent", "-1.5em");
    line.add("margin-bottom", "0.2em");
    s.rule("blockquote.verse p", line);
    // Shares its selector with the verse rule above and comes after it, so this 1em left margin
    // replaces 2.5em for centred verse. The right margin stays 1em.
    if (centred) s.rule("blockquote.verse", Decls().add("margin-left", "1em"));
    // 32. Written notes, one rule per variant.
    for (int v = 1; v <= 3; ++v) {
        std::string suffix = v == 1 ? "" : std::to_string(v);
        std::string selector = v == 1 ? "blockquote.note" : "blockquote.note.note-v" + suffix;
        Decls d;
        // A variant 2 or 3 note still carries the `note` class, so variant 1's rule matches it
        // too. These resets clear whatever variant 1 set. The extra class gives this rule the
        // higher specificity needed to win.
        if (v > 1)
            d.add("border", "0")
                .add("padding", "0")
                .add("font-style", "normal")
                .add("font-family", "inherit")
                .add("font-size", "1em")
                .add("margin-left", "1.5em");
        // A look other than the four below leaves `d` with only the resets, or with nothing for
        // variant 1.
        std::string look = textOf(st, "wnote" + suffix);
        if (look == "boxed") {
            d.add("border", "1px solid currentColor").add("padding", "0.8em 1em").add("font-style", "italic");
        } else if (look == "letter") {
            d.add("font-style", "italic").add("margin-left", "2.2em");
        } else if (look == "handwriting") {
            // The handwriting font record supplies both the family name and a size factor. The
            // size defaults to 1 when the record has none, and named fallbacks follow in case the
            // font is not available.
            Json hand = handFont(textOf(st, "whand" + suffix));
            d.add("font-family", familyName(textOf(hand, "name")) + ", 'Bradley Hand', cursive")
                .add("font-size", em(numberOf(hand, "size", 1)))
                .add("margin-left", "1.6em");
        } else if (look == "typewriter") {
            d.add("font-family", "'Special Elite', 'Courier New', monospace")
                .add("font-size", "0.92em")
                .add("margin-left", "1.6em");
        }
        s.rule(selector, d);
    }
    // Paragraph classes for indent and alignment that the markup can set one by one.
    s.rule("p.nal-indent", Decls().add("text-indent", "1.5em"));
    s.rule("p.nal-left", Decls().add("text-align", "left"));
    s.rule("p.nal-center", Decls().add("text-align", "center"));
    s.rule("p.nal-right", Decls().add("text-align", "right"));
    // Starts the paragraph 45% of the way across the text column and keeps its lines flush left
    // from there.
    s.rule("p.nal-deep", Decls().add("text-align", "left").add("margin-left", "45%"));
    // 33.
    s.rule("p.attribution", Decls()
                                .add("text-align", "right")
                                .add("font-style", "normal")
                                .add("font-variant", "small-caps")
                                .add("letter-spacing", "0.03em")
                                .add("margin-top", "0.4em")
                                .add("text-indent", "0"));
    // 34. Aligned lines.
    s.rule(".alignment-block", Decls().add("margin", "1.2em 0"));
    // Aligned blocks drop the first-line indent for every paragraph inside them, whatever their
    // alignment.
    s.rule(".alignment-block p", Decls().add("text-indent", "0"));
    // Each pass writes one rule with two selectors. For x = "right" it gives
    // `.alignment-block.align-right p, .align-right p`, so the class works inside an aligned block
    // and on its own.
    for (const char* x : {"left", "right", "center"}) {
        std::string cls = std::string(".align-") + x;
        s.rule(".alignment-block" + cls + " p, " + cls + " p", Decls().add("text-align", x));
    }
    s.rule(".alignment-block.inset", Decls().add("margin-left", "2em").add("margin-right", "2em"));
    // 35. Lists.
    s.rule("ul.list, ol.list", Decls().add("margin", "1em 0").add("padding-left", "1.6em"));
    // `.list.sub.l-bullet` is more specific than `.list.l-bullet`, so nested bullet lists get
    // circles wherever the two rules fall.
    s.rule(".list.l-bullet", Decls().add("list-style-type", "disc"));
    s.rule(".list.sub.l-bullet", Decls().add("list-style-type", "circle"));
    s.rule(".list.l-num", Decls().add("list-style-type", "decimal"));
    s.rule(".list.l-lower", Decls().add("list-style-type", "lower-alpha"));
    s.rule(".list.l-upper", Decls().add("list-style-type", "upper-alpha"));
    // `.list.sub` outranks `ul.list` and `ol.list` in specificity, so nested lists lose the 1em
    // top and bottom margin but keep the 1.6em left padding.
    s.rule(".list.sub", Decls().add("margin", "0.3em 0 0"));
    s.rule(".list li", Decls().add("text-align", "left").add("margin-bottom", "0.3em"));
}

// Writes the message block's base rule, then the bubble rules from textsCSS, then the name, status
// and time lines. The later rules come after textsCSS, so at equal specificity their declarations
// win.
void messageRules(Sheet& s, const SheetContext& c) {
    // 36. Text messages.
    s.rule(".texts", Decls().add("margin", "1.2em 0").add("font-family", c.sans).add("font-size", "0.85em"));
    s.append(textsCSS(c.style, s.sel()));
    // Name lines are uppercased unless the message settings set `names` to exactly `plain`. A
    // missing value also uppercases.
    Json t = textStyleOf(c.style);
    Decls contact;
    // Strips border, background and size, so a name line shows as a small label rather than as a
    // bubble.
    contact.add("border", "none").add("background", "none").add("padding", "0 0.95em").add("font-size", "0.78em");
    if (textOf(t, "names") != "plain") contact.add("text-transform", "uppercase").add("letter-spacing", "0.02em");
    // The margin's auto right and 1.4em left push the label to the left edge. The `.right` rule
    // below swaps these, so a sent message's name sits at the right. Each page-break property
    // comes in its old and new spelling, and both keep the name on the same page as its message.
    contact.add("opacity", "0.7")
        .add("margin", "0.9em auto 0.25em 1.4em")
        .add("color", "inherit")
        .add("page-break-after", "avoid")
        .add("break-after", "avoid");
    s.rule(".texts p.contact", contact);
    s.rule(".texts p.msg", Decls().add("page-break-inside", "avoid").add("break-inside", "avoid"));
    s.rule(".texts p.contact.right",
           Decls().add("margin-left", "auto").add("margin-right", "1.4em").add("text-align", "right"));
    // The -0.3em top margin pulls the status line up under the bubble it belongs to. The 0.95em
    // padding lines its text up with the bubble's.
    s.rule(".texts p.msg-status", Decls()
                                      .add("text-indent", "0")
                                      .add("text-align", "left")
                                      .add("font-size", "0.72em")
                                      .add("color", "#777777")
                                      .add("margin", "-0.3em 1.4em 0.7em 1.4em")
                                      .add("padding", "0 0.95em"));
    // As specific as the rule above, or a sent message's status would stay
    // on the left.
    s.rule(".texts p.msg-status.right", Decls().add("text-align", "right"));
    // Time stamps are centred and kept on the same page as the message that follows them.
    s.rule(".texts p.msg-time", Decls()
                                    .add("text-indent", "0")
                                    .add("text-align", "center")
                                    .add("font-size", "0.72em")
                                    .add("color", "#777777")
                                    .add("margin", "0.4em 0 0.6em")
                                    .add("page-break-after", "avoid")
                                    .add("break-after", "avoid"));
    // 37.
    s.rule(".keep", Decls().add("page-break-inside", "avoid").add("break-inside", "avoid"));
    // Three spellings of one setting, for reading systems that read only the standard, the WebKit
    // or the Adobe property.
    s.rule(".nohyph", Decls().add("hyphens", "none").add("-webkit-hyphens", "none").add("adobe-hyphenate", "none"));
}

// A flex column that centres its content on both axes. It fills at least 85% of the viewport
// height, with padding counted inside that height. Pages holding a single picture use it.
Decls centredColumn() {
    return Decls()
        .add("min-height", "85vh")
        .add("box-sizing", "border-box")
        .add("display", "flex")
        .add("flex-direction", "column")
        .add("justify-content", "center")
        .add("align-items", "center");
}

// Writes inline figures and their sizes and floats, then the figure kinds, the frame rules from
// photoFrameCSS, portrait shapes, captions from captionCSS, and full-page pictures. Frames and
// captions come after the kind rules, so they can override them at equal specificity.
void pictureRules(Sheet& s, const SheetContext& c) {
    // 38. Pictures in the text.
    s.rule("figure.inline-image",
           Decls().add("margin", "1.2em auto").add("text-align", "center").add("page-break-inside", "avoid"));
    // The image fills its figure, so a figure's width class alone sets the picture's size.
    s.rule("figure.inline-image img", Decls().add("width", "100%").add("max-width", "100%").add("height", "auto"));
    static constexpr const char* WIDTHS[] = {"25%", "45%", "70%", "100%"};
    // Maps `size-1` to `size-4` onto the widths in order. For example, i = 2 writes
    // `figure.size-3` at 70%.
    for (int i = 0; i < 4; ++i) s.rule("figure.size-" + std::to_string(i + 1), Decls().add("width", WIDTHS[i]));
    // Each float keeps a gap only on the side that faces the text.
    s.rule("figure.flow-left", Decls().add("float", "left").add("margin", "0.3em 1.1em 0.6em 0"));
    s.rule("figure.flow-right", Decls().add("float", "right").add("margin", "0.3em 0 0.6em 1.1em"));
    // A picture on its own page sits in the middle of the screen.
    s.rule("figure.own-page", Decls()
                                  .add("page-break-before", "always")
                                  .add("page-break-after", "always")
                                  .add("margin-top", "0")
                                  .add("margin-bottom", "0")
                                  .add(centredColumn()));
    // No blank page where a page starts anyway.
    s.rule(".text:first-child > figure.own-page:first-child", Decls().add("page-break-before", "auto"));
    // Framing by kind: a plain figure gets a thin grey border, and a cover gets a drop shadow.
    s.rule("figure.kind-figure img", Decls().add("border", "1px solid #9a9a9a"));
    s.rule("figure.kind-cover img", Decls().add("box-shadow", "0.15em 0.25em 0.7em rgba(0,0,0,0.38)"));
    s.append(photoFrameCSS(c.style, s.sel()));
    // The `circle` shape first crops the picture to a square with aspect-ratio and object-fit, so
    // a 50% radius makes a circle rather than an ellipse. Values other than `circle` or `rounded`
    // add no rule.
    std::string portrait = textOf(c.style, "portrait");
    if (portrait == "circle")
        s.rule("figure.kind-portrait img",
               Decls().add("border-radius", "50%").add("aspect-ratio", "1 / 1").add("object-fit", "cover"));
    else if (portrait == "rounded")
        s.rule("figure.kind-portrait img", Decls().add("border-radius", "0.8em"));
    s.append(captionCSS(c.style, s.sel()));
    s.rule("p.qr-link", Decls().add("text-align", "center").add("text-indent", "0").add("margin", "0.8em 0"));
    // 39. Full-page pictures.
    s.rule("figure.full-image", Decls().add("margin", "0").add("text-align", "center").add(centredColumn()));
    // Both dimensions are auto and capped, at 100% width and 92vh height, with `contain`. A tall
    // or wide picture therefore stays whole on screen at its own proportions.
    s.rule("figure.full-image img", Decls()
                                        .add("max-width", "100%")
                                        .add("max-height", "92vh")
                                        .add("width", "auto")
                                        .add("height", "auto")
                                        .add("object-fit", "contain"));
}

void titlePageRules(Sheet& s, const SheetContext& c) {
    const Json& st = c.style;
    // The title weight defaults to 400. The same value is read again for part titles.
    std::string titleWeight = num(numberOf(st, "titleWeight", 400), 0);
    // 40. Half title and title page.
    s.rule(".halftitle", Decls().add("text-align", "center").add("padding-top", "35%"));
    // Shared rules for both title headings. Their sizes follow in separate rules: 1.4em on the
    // half title and 2.1em on the title page.
    s.rule(".halftitle h1, .title-page h1", Decls()
                                                .add("font-family", c.head)
                                                .add("font-weight", titleWeight)
                                                .add("line-height", "1.15")
                                                .add("margin", "0 0 0.5em")
                                                .add("text-align", "center")
                                                .add("text-indent", "0"));
    s.rule(".halftitle h1", Decls().add("font-size", "1.4em"));
    s.rule(".title-page", Decls().add("text-align", "center").add("padding-top", "22%"));
    s.rule(".title-page h1", Decls().add("font-size", "2.1em"));
    s.rule(".title-page p", Decls().add("text-align", "center").add("text-indent", "0"));
    s.rule(".title-page .subtitle", Decls().add("font-style", "italic").add("margin-bottom", "1.5em"));
    s.rule(".title-page .series", Decls().add("margin-bottom", "1.5em"));
    s.rule(".title-page .author", Decls().add("margin-top", "2.5em"));
    // The title page settings, line by line.
    Json tp = styleOption("TITLE_PAGE_DEFAULT");
    if (const Json& own = member(st, "titlePage"); own.is_object())
        for (auto& [key, value] : own.items()) tp[key] = value;
    // One title page line. `key` names its settings (key, keyLook, keySize), `spacing` is passed
    // to letters(), and `base` is the line's size in em.
    struct Line {
        const char* key;
        const char* selector;
        const char* spacing;
        double base;
    };
    // The title's base of 2.1 is the same size the `.title-page h1` rule above sets.
    static constexpr Line LINES[] = {{"title", ".title-page h1", "0.04em", 2.1},
                                     {"subtitle", ".title-page .subtitle", "0.06em", 1},
                                     {"series", ".title-page .series", "0.06em", 1},
                                     {"author", ".title-page .author", "0.1em", 1}};
    for (const Line& l : LINES) {
        std::string key = l.key;
        // The case setting is limited to the three listed values, with `none` as the default.
        std::string kase = oneOf(tp, key, {"none", "smallcaps", "upper"}, "none");
        std::vector<std::string_view> looks = {"normal", "italic", "bold", "bolditalic"};
        // Only the title line accepts `auto` as a look.
        if (key == "title") looks.push_back("auto");
        std::string look = textOf(tp, key + "Look");
        // An unknown or missing look falls back to `auto` for the title and to `normal` for the
        // other lines.
        if (std::find(looks.begin(), looks.end(), look) == looks.end()) look = key == "title" ? "auto" : "normal";
        // The size factor defaults to 1 and is clamped to the range 0.1 to 5. For example, a
        // titleSize of 8 reaches lineLook as 5, with a base of 2.1.
        double factor = std::clamp(numberOf(tp, key + "Size", 1), 0.1, 5.0);
        // These rules come after the base rules with the same selectors, so what letters() and
        // lineLook() produce overrides them.
        s.rule(l.selector, Decls().addText(letters(kase, l.spacing)).addText(lineLook(look, l.base, factor)));
    }
    // The author gap is counted in lines. A gap of 3 at line height 1.5 gives a top margin of
    // 4.5em. It is marked !important so it still wins over the 2em margin that centred placement
    // writes later. A gap of 0 or less keeps the default 2.5em.
    double gap = numberOf(tp, "authorGap", 0);
    if (gap > 0) s.rule(".title-page .author", Decls().add("margin-top", em(gap * c.lineHeight, 2) + " !important"));
    // Centred placement replaces the 22% top padding with a flex column at least 88vh tall, which
    // centres the title page's lines vertically.
    if (textOf(tp, "vpos") == "center") {
        s.rule(".title-page", Decls()
                                  .add("padding-top", "0")
                                  .add("min-height", "88vh")
                                  .add("display", "flex")
                                  .add("flex-direction", "column")
                                  .add("justify-content", "center"));
        // Only applies when no author gap was set, because an !important margin from that gap
        // outranks it.
        s.rule(".title-page .author", Decls().add("margin-top", "2em"));
        // In a paged preview the page is sized at 97% of its container's height (cqh units) rather
        // than the viewport's. Setting min-height to 0 cancels the 88vh minimum.
        if (c.pagedPreview)
            s.rule(".title-page", Decls()
                                      .add("min-height", "0")
                                      .add("height", "97cqh")
                                      .add("box-sizing", "border-box")
                                      .add("margin", "0"));
    }
    s.rule(".title-page .contributor", Decls().add("font-size", "0.9em").add("margin-top", "0.5em"));
    s.rule(".title-page .publisher",
           Decls().add("margin-top", "4em").add("font-size", "0.85em").add("letter-spacing", "0.08em"));
    s.rule(".title-page .publisher a", Decls().add("text-decoration", "none"));
}

void frontMatterRules(Sheet& s, const SheetContext& c) {
    // 41. Front matter.
    s.rule(".copyright", Decls().add("padding-top", "0"));
    s.rule(".copyright p", Decls()
                               .add("text-indent", "0")
                               .add("text-align", "left")
                               .add("font-size", "0.9em")
                               .add("margin-bottom", "0.7em"));
    s.rule(".copyright p.credit", Decls().add("margin-top", "2em").add("font-size", "0.8em").add("opacity", "0.8"));
    // Dedications and epigraphs start 30% of the way down the page. The `own-place-top` rule below
    // removes that drop.
    s.rule(".dedication, .epigraph", Decls().add("padding-top", "30%"));
    s.rule(".dedication p", Decls()
                                .add("text-indent", "0")
                                .add("text-align", "center")
                                .add("font-style", "italic")
                                .add("margin-bottom", "0.4em"));
    s.rule(".dedication.own-place-top, .epigraph.own-place-top", Decls().add("padding-top", "0"));
    s.rule(".dedication.own-text-plain p", Decls().add("font-style", "normal"));
    s.rule(".dedication.own-tsize-small p, .epigraph.own-tsize-small p", Decls().add("font-size", "0.9em"));
    s.rule(".epigraph p", Decls()
                              .add("text-indent", "0")
                              .add("text-align", "left")
                              .add("font-style", "italic")
                              .add("margin", "0 8%"));
    // `.epigraph p.attribution` outranks both `.epigraph p` and `p.attribution`, so an epigraph's
    // source line is set right, upright and in small capitals despite the italic, left-aligned
    // epigraph text.
    s.rule(".epigraph p.attribution", Decls()
                                          .add("text-align", "right")
                                          .add("font-style", "normal")
                                          .add("font-variant", "small-caps")
                                          .add("margin-top", "0.6em"));
    s.rule(".blurbs p", Decls().add("text-indent", "0").add("margin-bottom", "0.3em"));
    s.rule(".blurbs p.attribution", Decls().add("font-variant", "small-caps").add("margin-bottom", "1.4em"));
    // Books by the same author follow the heading alignment rather than the body's.
    s.rule(".alsoby p", Decls().add("text-indent", "0").add("text-align", c.headAlign).add("margin-bottom", "0.45em"));
    // 42. Notes.
    s.rule("sup.noteref-wrap", Decls().add("font-size", "0.68em").add("line-height", "0").add("vertical-align", "super"));
    s.rule("a.noteref, a.note-back", Decls().add("color", "inherit").add("text-decoration", "none"));
    s.rule("hr.notes-rule", Decls()
                                .add("border", "0")
                                .add("border-top", "1px solid currentColor")
                                .add("width", "28%")
                                .add("margin", "2em 0 0.8em")
                                .add("opacity", "0.6"));
    // A negative indent matched by padding makes a hanging indent, so each note's number stands
    // out to the left of its text.
    s.rule(".endnote p, .footnote p", Decls()
                                          .add("text-indent", "-1.3em")
                                          .add("padding-left", "1.3em")
                                          .add("font-size", "0.86em")
                                          .add("text-align", "left")
                                          .add("margin", "0 0 0.45em"));
    s.rule(".notes-label", Decls()
                               .add("text-indent", "0")
                               .add("font-size", "0.8em")
                               .add("letter-spacing", "0.12em")
                               .add("text-transform", "uppercase")
                               .add("margin", "0 0 0.6em"));
    // Group headings in the endnotes are upright, in small capitals at body size, whatever the
    // title weight.
    s.rule("h2.endnotes-group", Decls()
                                    .add("font-family", c.head)
                                    .add("font-weight", "400")
                                    .add("font-size", "1em")
                                    .add("text-align", "center")
                                    .add("margin", "1.6em 0 0.7em")
                                    .add("font-variant", "small-caps")
                                    .add("letter-spacing", "0.04em"));
    // 43. Special pages.
    s.rule("p.glossary-entry", Decls()
                                   .add("text-indent", "-1.5em")
                                   .add("padding-left", "1.5em")
                                   .add("text-align", "left")
                                   .add("hyphens", "manual")
                                   .add("-webkit-hyphens", "manual")
                                   .add("margin-bottom", "0.45em"));
    s.rule(".bibliography p.citation", Decls()
                                           .add("text-indent", "-1.5em")
                                           .add("padding-left", "1.5em")
                                           .add("font-size", "0.88em")
                                           .add("text-align", "left")
                                           .add("margin-bottom", "0.5em"));
    s.rule(".socials", Decls()
                           .add("text-indent", "0")
                           .add("text-align", "center")
                           .add("margin-top", "1.5em")
                           .add("font-size", "0.85em")
                           .add("letter-spacing", "0.03em"));
    // 44. Parts.
    const Json& st = c.style;
    // Part pages start 40% of the way down the page.
    s.rule(".part", Decls().add("text-align", "center").add("padding-top", "40%"));
    Decls partNumber;
    partNumber.add("text-align", "center").add("text-indent", "0").add("font-family", c.head).add("font-size", "0.85em");
    // `none` and `smallcaps` are handled explicitly. Any other value, including none at all, sets
    // the part number in widely spaced capitals. For small capitals the text is lowercased first,
    // so every letter becomes a small capital.
    std::string partCase = textOf(st, "partCase");
    if (partCase == "none")
        partNumber.add("letter-spacing", "0.04em").add("text-transform", "none");
    else if (partCase == "smallcaps")
        partNumber.add("letter-spacing", "0.08em").add("text-transform", "lowercase").add("font-variant", "small-caps");
    else
        partNumber.add("letter-spacing", "0.2em").add("text-transform", "uppercase");
    partNumber.add("margin-bottom", "0.8em");
    s.rule(".part-number", partNumber);
    // A part title uses the same weight as the title setting. Its style is limited to normal or
    // italic.
    s.rule(".part-title", Decls()
                              .add("font-family", c.head)
                              .add("font-weight", num(numberOf(st, "titleWeight", 400), 0))
                              .add("font-style", oneOf(st, "titleStyle", {"normal", "italic"}, "normal"))
                              .add("font-size", "1.8em")
                              .add("margin", "0")
                              .add("text-align", "center")
                              .add("text-indent", "0"));
}

void contentsRules(Sheet& s, const SheetContext& c) {
    // 45. Contents.
    Json toc = styleOption("TOC_DEFAULT");
    if (const Json& own = member(c.style, "toc"); own.is_object())
        for (auto& [key, value] : own.items()) toc[key] = value;
    // `lines` centres each entry and `centre` centres the list as a block. `left` sets the list
    // flush left. Any other value, or none, indents it by 5% on both sides.
    std::string place = textOf(toc, "place");
    bool lines = place == "lines";
    bool centreBlock = place == "centre";
    bool indented = !lines && !centreBlock && place != "left";
    s.rule(".toc", Decls().add("margin", "0").add("padding", indented ? "0 5%" : "0"));
    s.rule(".toc ol", Decls().add("list-style", "none").add("padding", "0").add("margin", "0"));
    Decls list;
    // The list size defaults to 0.9em and is clamped to the range 0.1 to 5.
    list.add("font-size", em(std::clamp(numberOf(toc, "size", 0.9), 0.1, 5.0)));
    // As a table with auto margins, the list shrinks to its widest entry and is centred as a
    // whole, while its entries stay left aligned.
    if (centreBlock) list.add("display", "table").add("margin", "0 auto");
    s.rule(".toc > ol", list);
    std::string spacing = textOf(toc, "spacing");
    // `normal` spacing gives 0.45em between entries and `roomy` gives 0.9em. Any other value gives
    // a tight 0.1em.
    s.rule(".toc li", Decls()
                          .add("margin-bottom", spacing == "normal" ? "0.45em" : spacing == "roomy" ? "0.9em" : "0.1em")
                          .add("line-height", "1.2")
                          .add("text-align", lines ? "center" : "left")
                          .add("text-indent", "0")
                          .add("page-break-inside", "avoid"));
    // Chapter and nested entries get a hanging indent, so a wrapped title continues under its
    // first word. Centred lines skip it.
    if (!lines)
        s.rule(".toc li.toc-chapter, .toc li.toc-nested", Decls().add("text-indent", "-1.5em").add("padding-left", "1.5em"));
    s.rule(".toc li.toc-part, .toc li.toc-volume", Decls().add("margin-top", "0.75em"));
    s.rule(".toc li.toc-part ol, .toc li.toc-volume ol", Decls().add("padding-left", "1.5em").add("margin-bottom", "0.5em"));
    s.rule(".toc li.toc-subhead", Decls().add("margin-left", "1.5em").add("font-size", "0.9em"));
    // Entries are underlined unless `underline` is exactly `no`.
    s.rule(".toc a", Decls().add("color", "inherit").add("text-decoration", textOf(toc, "underline") == "no" ? "none" : "underline"));
    s.rule(".toc .toc-num", Decls().add("font-size", "0.8em").add("padding-right", "0.3em").add("text-indent", "0"));
    s.rule(".toc .toc-subtitle, .toc .toc-author", Decls()
                                                       .add("display", "block")
                                                       .add("font-size", "0.83em")
                                                       .add("font-style", "italic")
                                                       .add("margin-top", "0.1em")
                                                       .add("text-indent", "0"));
    s.rule(".toc-head", Decls().add("margin-bottom", "2em"));
    // The contents heading can take the body face in place of the heading face.
    if (textOf(toc, "headFont") == "body") s.rule(".toc-head .chapter-title", Decls().add("font-family", c.body));
    std::string headCase = textOf(toc, "headCase");
    // Only `upper`, `smallcaps` and `none` change the heading's case. Any other value leaves the
    // case that the chapter heading rules give it.
    if (headCase == "upper")
        s.rule(".toc-head .chapter-title", Decls().add("text-transform", "uppercase").add("font-variant", "normal"));
    else if (headCase == "smallcaps")
        s.rule(".toc-head .chapter-title", Decls().add("font-variant", "small-caps").add("text-transform", "lowercase"));
    else if (headCase == "none")
        s.rule(".toc-head .chapter-title", Decls().add("text-transform", "none").add("font-variant", "normal"));
    if (textOf(toc, "listFont") == "head") s.rule(".toc > ol", Decls().add("font-family", c.head));
    // In line mode, nested lists, subheads, subtitles and authors lose their indents, so every
    // entry centres on the same axis.
    if (lines)
        s.rule(".toc li ol, .toc li.toc-subhead, .toc .toc-subtitle, .toc .toc-author",
               Decls().add("padding-left", "0").add("margin-left", "0"));
    // 46.
    s.rule(".empty-note", Decls()
                              .add("text-align", "center")
                              .add("text-indent", "0")
                              .add("padding-top", "40%")
                              .add("opacity", "0.6"));
}

// A media block: its rules scoped like every other.
void media(Sheet& s, std::string_view query, const std::vector<std::pair<std::string, Decls>>& rules) {
    // Each rule is written through the sheet's selector function, so the block's selectors carry
    // the same scope as the rest of the sheet. Each rule is indented by two spaces.
    std::string body;
    for (const auto& [selectors, decls] : rules) body += "  " + ruleText(s.sel(), selectors, decls);
    // A block with no rules is not written at all.
    if (body.empty()) return;
    s.append("@media " + std::string(query) + " {\n" + body + "}\n");
}

// Written last in the sheet. A media query adds no specificity, so these overrides beat the base
// rules they target, such as `.toc` padding, only by coming after them.
void mediaRules(Sheet& s, const SheetContext& c) {
    // 47. Narrow screens.
    double topSpace = numberOf(c.style, "topSpace", 3);
    media(s, "screen and (max-width: 420px)",
          {{".chapter-head", Decls().add("padding-top", em(std::max(1.5, topSpace - 1.5)))},
           {".toc", Decls().add("padding", "0")},
           {"blockquote", Decls().add("margin-left", "1.8em").add("margin-right", "1em")},
           {".texts p.msg", Decls().add("max-width", "85%")},
           {"figure.flow-left, figure.flow-right", Decls().add("float", "none").add("margin", "1.2em auto")}});
    // 48. Kindle.
    media(s, "amzn-mobi",
          {{".toc", Decls().add("padding", "0")},
           {".dropcap", Decls().add("float", "none").add("font-size", "1em")},
           {".texts p.msg", Decls().add("border", "none")}});
    // 49. Ornaments are drawn dark; a dark reading theme turns them light.
    media(s, "(prefers-color-scheme: dark)", {{".ornament", Decls().add("filter", "invert(1)")}});
}

}  // namespace

// Runs the block writers in a fixed order, and rules later in the sheet win ties of specificity.
// The order therefore decides the result, above all for mediaRules, which must come last.
void blockRules(Sheet& sheet, const SheetContext& c) {
    quoteRules(sheet, c);
    messageRules(sheet, c);
    pictureRules(sheet, c);
    titlePageRules(sheet, c);
    frontMatterRules(sheet, c);
    contentsRules(sheet, c);
    mediaRules(sheet, c);
}

}  // namespace orvelle::render::css
