/*
 * Tests the paragraph-opening helpers: the role each paragraph takes from the blocks before it,
 * the capital and lead-in spans openerHTML wraps around a paragraph's first letter and words, the
 * margins that fit a capital to measured font ink, and the tables of opening modes. Blocks are
 * built from short type strings through blocksOf and block, so each case lists only block types,
 * and a trailing plus marks a block that continues into the next. Most tests are tables of cases
 * run in one loop, with the case name or mode streamed into the failure message. The
 * fitted-capital test passes a lookup lambda that records what openerHTML asked for and returns
 * fixed ink values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/render/openings.h"

namespace orvelle::render {
namespace {

using json::Json;

// Only a "p" block gets html text, and nextCont is set only when asked for, so other blocks carry
// just their type.
Json block(const std::string& type, bool nextCont = false) {
    Json b = {{"type", type}};
    if (type == "p") b["html"] = "x";
    if (nextCont) b["nextCont"] = true;
    return b;
}

// Blocks written as "p", "quote", "center+" (with nextCont) ...
Json blocksOf(const std::vector<std::string>& types) {
    Json out = Json::array();
    for (std::string t : types) {
        // The empty check comes first because back() on an empty string is undefined; a trailing
        // plus is then stripped, so "quote+" yields a quote block with nextCont true.
        const bool cont = !t.empty() && t.back() == '+';
        if (cont) t.pop_back();
        out.push_back(block(t, cont));
    }
    return out;
}

// Each case lists the blocks, whether the page is body matter, whether it is a special page, and
// the role expected per block, with an empty string for none. After a break, page break or empty
// line, a paragraph is "after-break" in body matter and "noindent" elsewhere. After a subhead,
// picture or continued quote, table or centred block it is "noindent". An opening quote or centred
// block passes "first" on, while an opening verse or list leaves no paragraph "first".
TEST(ParagraphRoles, FollowTheBlocksBeforeThem) {
    struct Case {
        std::string name;
        std::vector<std::string> blocks;
        bool bodyMatter;
        bool special;
        std::vector<std::string> roles;
    };
    const std::vector<Case> cases = {
        {"first then plain", {"p", "p", "p"}, true, false, {"first", "", ""}},
        {"after a scene break", {"p", "break", "p", "p"}, true, false, {"first", "", "after-break", ""}},
        {"after a page break", {"p", "pagebreak", "p"}, true, false, {"first", "", "after-break"}},
        {"empty line in body matter", {"p", "space", "p"}, true, false, {"first", "", "after-break"}},
        {"empty line elsewhere", {"p", "space", "p"}, false, false, {"first", "", "noindent"}},
        {"break outside body matter", {"p", "break", "p"}, false, false, {"first", "", "noindent"}},
        {"after subhead and picture", {"p", "subhead", "p", "image", "p"}, true, false,
         {"first", "", "noindent", "", "noindent"}},
        {"opening quote keeps the opening", {"quote", "p", "p"}, true, false, {"", "first", ""}},
        {"opening verse takes it", {"verse", "p"}, true, false, {"", ""}},
        {"quote continued", {"p", "quote+", "p"}, true, false, {"first", "", "noindent"}},
        {"quote not continued", {"p", "quote", "p"}, true, false, {"first", "", ""}},
        {"opening quote continued still leaves the opening", {"quote+", "p"}, true, false, {"", "first"}},
        {"list first", {"list", "p"}, true, false, {"", ""}},
        {"table continued", {"table+", "p"}, true, false, {"", "noindent"}},
        {"centred lines continued", {"p", "center+", "p"}, true, false, {"first", "", "noindent"}},
        {"centred lines at the start", {"center", "p"}, true, false, {"", "first"}},
        {"special pages give no roles", {"p", "break", "p"}, false, true, {"", "", ""}},
    };
    // Streaming c.name names the failing case, since every case shares one EXPECT_EQ.
    for (const Case& c : cases)
        EXPECT_EQ(paragraphRoles(blocksOf(c.blocks), c.bodyMatter, c.special), c.roles) << c.name;
}

// By the expectations, "dropcap" wraps the first letter and leads the rest of the first three
// words, "-plain" drops the lead, and "-2", "-small" or a nonzero line count add a lines class. A
// leading mark or escaped entity joins the capital.
TEST(OpenerHTML, CapitalsAndLeadIns) {
    const Json style = Json::object();
    struct Case {
        std::string mode;
        int lines;
        std::string html;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"dropcap", 0, "It was a dark night.",
         "<span class=\"dropcap\">I</span><span class=\"lead\">t was a</span> dark night."},
        {"dropcap-plain", 0, "It was a dark night.", "<span class=\"dropcap\">I</span>t was a dark night."},
        {"dropcap-2", 0, "Rain fell.", "<span class=\"dropcap lines-2\">R</span><span class=\"lead\">ain fell.</span>"},
        {"dropcap", 4, "Rain fell.", "<span class=\"dropcap lines-4\">R</span><span class=\"lead\">ain fell.</span>"},
        {"dropcap-small", 0, "Rain", "<span class=\"dropcap lines-2\">R</span>ain"},
        {"raised", 0, "Rain fell", "<span class=\"dropcap raised\">R</span><span class=\"lead\">ain fell</span>"},
        {"smallcaps", 0, "One two three four", "<span class=\"lead\">One two three</span> four"},
        {"firstword", 0, "One two", "<span class=\"lead\">One</span> two"},
        {"caps", 0, "One two", "<span class=\"lead lead-caps\">One two</span>"},
        {"italic", 0, "One", "<span class=\"lead lead-italic\">One</span>"},
        // The opening mark goes into the capital with the letter, escaped or not.
        {"dropcap", 0, "\u201CHello,\u201D she said.",
         "<span class=\"dropcap\">\u201CH</span><span class=\"lead\">ello,\u201D she said.</span>"},
        {"dropcap", 0, "&quot;Hello&quot; she said.",
         "<span class=\"dropcap\">&quot;H</span><span class=\"lead\">ello&quot; she said.</span>"},
        {"dropcap-plain", 0, "&#39;Tis so.", "<span class=\"dropcap\">&#39;T</span>is so."},
        {"dropcap-plain", 0, "(Aside) yes", "<span class=\"dropcap\">(A</span>side) yes"},
        // Opening inline tags stay in front; the lead-in stops at a tag.
        {"dropcap", 0, "<em>Never</em> again, he said.",
         "<em><span class=\"dropcap\">N</span><span class=\"lead\">ever</span></em> again, he said."},
        {"smallcaps", 0, "<span class=\"smallcaps\"><strong>Day one</strong></span> began",
         "<span class=\"smallcaps\"><strong><span class=\"lead\">Day one</span></strong></span> began"},
        {"dropcap", 0, "Élan vital", "<span class=\"dropcap\">É</span><span class=\"lead\">lan vital</span>"},
        // No word to open: unchanged.
        {"dropcap", 0, "1984 was a year.", "1984 was a year."},
        {"dropcap", 0, "<sup class=\"noteref\" data-note=\"a\"></sup>Note", "<sup class=\"noteref\" data-note=\"a\"></sup>Note"},
        {"dropcap", 0, "", ""},
        {"dropcap", 0, "\u201C", "\u201C"},
        // Openings done by class, or none at all: unchanged.
        {"firstline", 0, "It was", "It was"},
        {"dropcap-line", 0, "It was", "It was"},
        {"none", 0, "It was", "It was"},
        {"indent", 0, "It was", "It was"},
        {"no-such-mode", 0, "It was", "It was"},
    };
    for (const Case& c : cases) EXPECT_EQ(openerHTML(c.html, c.mode, c.lines, style), c.want) << c.mode << " " << c.html;
}

TEST(OpenerHTML, FittedCapitalsTakeTheInkOfTheirFont) {
    std::string askedMark, askedLetter;
    // The lookup records the mark and letter it was asked for and returns the same ink for every
    // request.
    CapInkLookup lookup = [&](const Json&, std::string_view mark, std::string_view letter) -> std::optional<CapInk> {
        askedMark = mark;
        askedLetter = letter;
        CapInk ink;
        ink.left = -0.05;
        ink.right = 0.031;
        ink.letterDescent = 0.3;
        ink.fontAscent = 0.9;
        ink.fontDescent = 0.25;
        return ink;
    };
    // The escaped quote reaches the lookup unescaped as the mark, with the letter Y on its own;
    // the right margin is 0.031 + 0.08 = 0.111.
    std::string out = openerHTML("&quot;Ye", "dropcap-plain", 0, Json::object(), lookup);
    EXPECT_EQ(askedMark, "\"");
    EXPECT_EQ(askedLetter, "Y");
    // below = 0.3 - (0.25 - 0.9 + 0.82) / 2 - 0.08 = 0.135
    EXPECT_EQ(out, "<span class=\"dropcap\" style=\"margin-left:-0.05em; margin-right:0.111em; margin-bottom:0.135em\">"
                   "&quot;Y</span>e");
    // A raised capital is looked up with an empty mark, has no margin-bottom, and its right margin
    // is 0.031 + 0.02 = 0.051.
    out = openerHTML("Ye", "raised-plain", 0, Json::object(), lookup);
    EXPECT_EQ(askedMark, "");
    EXPECT_EQ(out, "<span class=\"dropcap raised\" style=\"margin-left:-0.05em; margin-right:0.051em\">Y</span>e");
    // A font that is not measured: no fitting.
    CapInkLookup none = [](const Json&, std::string_view, std::string_view) { return std::optional<CapInk>(); };
    // An empty lookup result leaves the plain capital span with no style attribute.
    EXPECT_EQ(openerHTML("Ye", "dropcap-plain", 0, Json::object(), none), "<span class=\"dropcap\">Y</span>e");
}

// The expectations follow below = letterDescent - (fontDescent - fontAscent + k) / 2 - 0.08, with
// k 0.82 for 3 lines, so 0.2 - (0.25 - 0.9 + 0.82) / 2 - 0.08 = 0.035.
TEST(CapFitStyle, SpaceBelowByLineCount) {
    CapInk ink;
    ink.letterDescent = 0.2;
    ink.fontAscent = 0.9;
    ink.fontDescent = 0.25;
    // No overhang: only the space below; k is 0.84 for 2 lines, 0.8 for 4.
    EXPECT_EQ(capFitStyle(ink, false, 2), "margin-bottom:0.025em");
    EXPECT_EQ(capFitStyle(ink, false, 3), "margin-bottom:0.035em");
    EXPECT_EQ(capFitStyle(ink, false, 4), "margin-bottom:0.045em");
    // A raised capital gets no space below, and with no right ink it gets no margins at all.
    EXPECT_EQ(capFitStyle(ink, true, 3), "");
    ink.letterDescent = 0;
    // With no descent, the space below would be 0 - 0.085 - 0.08, which is below zero, and nothing
    // is written.
    EXPECT_EQ(capFitStyle(ink, false, 3), "");
    ink.right = 0.012;
    // A right ink of 0.012 brings both horizontal margins, with the right one at 0.012 + 0.08 =
    // 0.092.
    EXPECT_EQ(capFitStyle(ink, false, 3), "margin-left:0em; margin-right:0.092em");
}

// Every mode named in OPENERS and AFTER_BREAK must have an entry in paraOpening's table; the
// checks after the loops test single entries, such as "firstword" opening one word.
TEST(Openings, Tables) {
    for (std::string_view mode : OPENERS) EXPECT_NE(paraOpening(mode), nullptr) << mode;
    for (std::string_view mode : AFTER_BREAK) EXPECT_NE(paraOpening(mode), nullptr) << mode;
    EXPECT_TRUE(hasCapital("raised-plain"));
    EXPECT_FALSE(hasCapital("smallcaps"));
    EXPECT_TRUE(isFirstLineOpening("dropcap-line"));
    EXPECT_FALSE(isFirstLineOpening("dropcap"));
    EXPECT_EQ(paraOpening("firstword")->words, 1);
}

}  // namespace
}  // namespace orvelle::render
