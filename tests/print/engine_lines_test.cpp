// Lines: hyphenating one word, breaking a paragraph (dashes, the limit on
// hyphenated lines, over-wide words, a short last line repaired) and drawing
// a line in each alignment with its tracking, emoji and rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/print/engine.h"
#include "core/print/engine_words.h"
#include "core/print/shaping_faces.h"
#include "tests/print/engine_text_fixture.h"

namespace orvelle::print {
namespace {

using testing::EngineText;
using testing::textOf;

class Lines : public EngineText {
protected:
    // Flattens lines to one string each, in order, so comparing with a vector checks both where
    // the breaks fall and how many lines there are.
    std::vector<std::string> texts(const std::vector<Line>& lines) {
        std::vector<std::string> out;
        for (const Line& l : lines) out.push_back(textOf(l));
        return out;
    }
    // The natural width of words set on one line.
    double natural(const std::vector<Word>& words) {
        // Sums word widths plus one body space at 11 pt before each word after the first that has
        // spaceBefore; a word without it, such as the tail of a split, adds no space. With widths
        // 20, 15 and 10, all spaced, and sw 3, the result is 20+3+15+3+10 = 51.
        double w = 0;
        double sw = eng->spaceW("body", 11);
        for (std::size_t i = 0; i < words.size(); ++i) w += words[i].width + (i > 0 && words[i].spaceBefore ? sw : 0);
        return w;
    }
    // Runs the breaker on parsed HTML with justification unless a test asks otherwise; the words
    // are moved into breakLines, so each call parses the text afresh.
    std::vector<Line> breakAt(std::string_view html, double width, std::string align = "justify") {
        auto words = wordsOf(html);
        BreakOptions options;
        options.width = width;
        options.align = align;
        return eng->breakLines(std::move(words), options);
    }
};

// ---- hyphenating one word ----

TEST_F(Lines, HyphenatesTheLongestHeadThatFits) {
    // Skips the test rather than failing it when no patterns are loaded, as hyphenation cannot
    // work without them.
    if (!haveHyphenator()) GTEST_SKIP() << "no hyphenation patterns";
    auto words = wordsOf("hyphenation");
    ASSERT_EQ(words.size(), 1u);
    Engine& e = *eng;
    // Measuring with the word's own face and size 11 makes the expected widths agree exactly with
    // what tryHyphenate computes.
    const Face* face = words[0].segs[0].f;
    // hy-phen-ation: with room for "hyphen-" the later break wins.
    double room = e.measure(face, "hyphen-", 11) + 0.01;
    auto split = e.tryHyphenate(words[0], room);
    ASSERT_TRUE(split);
    EXPECT_EQ(textOf(split->first), "hyphen-");
    EXPECT_TRUE(split->first.hyphen);
    EXPECT_EQ(textOf(split->second), "ation");
    EXPECT_FALSE(split->second.spaceBefore);
    // The head's width includes the inserted hyphen: it is the measured width of "hyphen-", not of
    // "hyphen".
    EXPECT_NEAR(split->first.width, room - 0.01, 1e-9);
    EXPECT_NEAR(split->second.width, e.measure(face, "ation", 11), 1e-9);
    // Less room: the earlier break; too little: none.
    split = e.tryHyphenate(words[0], room - 1);
    ASSERT_TRUE(split);
    EXPECT_EQ(textOf(split->first), "hy-");
    EXPECT_FALSE(e.tryHyphenate(words[0], e.measure(face, "hy-", 11) - 0.01));
}

TEST_F(Lines, WhatMayNotBeHyphenated) {
    if (!haveHyphenator()) GTEST_SKIP() << "no hyphenation patterns";
    struct Case {
        const char* html;
        bool hyphenates;
    };
    // Each case parses to one word. The room of 1000 means width never decides, only whether the
    // word may be split. By these cases, letters split across styled segments, a nohyph span, and
    // digits between letters all refuse. Punctuation or a note marker in its own segment at either
    // end does not.
    const Case cases[] = {
        {"hyphenation", true},
        {"hyphenation,", true},  // the comma goes with the tail
        {"hyphenation,\u201D", true},
        {"hyphenation.<sup class=\"fn\" data-fn=\"n1\">1</sup>", true},  // so does a note marker
        {"hyphenation<i>,</i>", true},
        {"hyphen<i>ation,</i>", false},
        {"\u201Chyphenation", true},  // leading punctuation is kept on the head
        {"<span class=\"nohyph\">hyphenation</span>", false},
        {"hyphen<i>ation</i>", false},
        {"hyphen2ation", false},  // two runs of letters
        {"Hyphenation", true},
    };
    for (const Case& c : cases) {
        auto words = wordsOf(c.html);
        ASSERT_EQ(words.size(), 1u) << c.html;
        EXPECT_EQ(eng->tryHyphenate(words[0], 1000).has_value(), c.hyphenates) << c.html;
    }
    // A leading quote stays on the head and is measured with it.
    auto quoted = wordsOf("\u201Chyphenation");
    auto split = eng->tryHyphenate(quoted[0], 1000);
    ASSERT_TRUE(split);
    EXPECT_EQ(textOf(split->first), "\u201Chyphen-");
    // Trailing punctuation stays with the tail, kerned to its last letter
    // as in the whole word, and the head measures like the bare word's.
    auto comma = wordsOf("disappointment,");
    ASSERT_EQ(comma.size(), 1u);
    split = eng->tryHyphenate(comma[0], 1000);
    ASSERT_TRUE(split);
    EXPECT_EQ(textOf(split->first), "disappoint-");
    EXPECT_EQ(textOf(split->second), "ment,");
    // The tail keeps two segments. Its width must equal that of "ment," parsed on its own, so the
    // comma's spacing matches the whole word.
    ASSERT_EQ(split->second.segs.size(), 2u);
    auto rest = wordsOf("ment,");
    EXPECT_NEAR(split->second.width, rest[0].width, 1e-9);
    EXPECT_NEAR(split->first.width, wordsOf("disappoint-")[0].width, 1e-9);
    // Hyphenation suspended for this text refuses everything.
    eng->noHyph = true;
    EXPECT_FALSE(eng->tryHyphenate(wordsOf("hyphenation")[0], 1000));
}

TEST_F(Lines, CapitalisedWordsFollowTheBookAndTheLanguage) {
    if (!haveHyphenator()) GTEST_SKIP() << "no hyphenation patterns";
    // The model is changed without calling engine() again. Each expectation therefore depends on
    // the language and flag in force at the time of the call.
    model["hyphenateCaps"] = false;
    struct Case {
        const char* lang;
        bool hyphenates;
    };
    // German, Dutch and Luxembourgish capitalise nouns: always hyphenated
    // there (the English patterns stand in for theirs here).
    const Case cases[] = {{"en", false}, {"de", true}, {"de-AT", true}, {"nl-BE", true}, {"nl_BE", false}, {"lb", true},
                          {"deu", false}, {"fr", false}, {"DE", true}};
    Word capital = wordsOf("Hyphenation")[0];
    for (const Case& c : cases) {
        model["lang"] = c.lang;
        EXPECT_EQ(eng->tryHyphenate(capital, 1000).has_value(), c.hyphenates) << c.lang;
    }
    // The flag only governs capitalised words: the same word in lower case still splits under
    // English.
    model["lang"] = "en";
    EXPECT_TRUE(eng->tryHyphenate(wordsOf("hyphenation")[0], 1000));
}

TEST_F(Lines, SoftHyphensAreTheAuthorsBreaksEvenWithoutHyphenation) {
    // Turning hyphenation off, dropping the hyphenator and rebuilding leaves the soft hyphens as
    // the only source of break points.
    model["hyphenate"] = false;
    res.hyphenator.reset();
    engine();
    auto words = wordsOf("un\u00ADbe\u00ADliev\u00ADable");
    Engine& e = *eng;
    auto split = e.tryHyphenate(words[0], 1000);
    ASSERT_TRUE(split);
    EXPECT_EQ(textOf(split->first), "unbeliev-");
    EXPECT_EQ(textOf(split->second), "able");
    // The tail keeps the points after the break, moved to its own start.
    auto early = e.tryHyphenate(words[0], e.measure(words[0].segs[0].f, "unbe-", 11) + 0.01);
    ASSERT_TRUE(early);
    EXPECT_EQ(textOf(early->second), "lievable");
    // shy holds the soft-hyphen offsets within the segment. After the break at "unbe" the
    // remaining point, after "liev", moves to offset 4 of the tail.
    EXPECT_EQ(early->second.segs[0].shy, (std::vector<int>{4}));
    // Because the offsets moved, the tail can itself be split again.
    EXPECT_TRUE(e.tryHyphenate(early->second, 1000));
    // Without soft hyphens nothing breaks.
    EXPECT_FALSE(e.tryHyphenate(wordsOf("unbelievable")[0], 1000));
}

// ---- breaking ----

TEST_F(Lines, ALineMayEndAfterAHyphenOrDashWithNothingAdded) {
    model["hyphenate"] = false;
    struct Case {
        const char* html;
        const char* fits;  // what the first line must hold
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Then the well-known", "Then the well-", {"Then the well-", "known"}},
        {"I say yes\u2014no", "I say yes\u2014", {"I say yes\u2014", "no"}},
    };
    for (const Case& c : cases) {
        engine();
        // Adding 0.5 to the natural width of the expected first line lets it just fit, while the
        // next word does not.
        double width = natural(wordsOf(c.fits)) + 0.5;
        auto lines = breakAt(c.html, width, "left");
        EXPECT_EQ(texts(lines), c.lines) << c.html;
        ASSERT_FALSE(lines.empty());
        // hyphen is false because the line ends at the text's own hyphen or dash; nothing was
        // inserted. The final line is always flagged last.
        EXPECT_FALSE(lines[0].hyphen);
        EXPECT_TRUE(lines.back().last);
    }
}

TEST_F(Lines, JustifiedSpacesShrinkALittleForOneMoreWord) {
    model["hyphenate"] = false;
    engine();
    auto words = wordsOf("aaa bbb ccc ddd eee");
    double all = natural(words);
    double sw = eng->spaceW("body", 11);
    // Four spaces may give up 0.22 of their width each.
    double tight = all - 4 * sw * 0.22 + 0.01;
    EXPECT_EQ(breakAt("aaa bbb ccc ddd eee", tight).size(), 1u);
    EXPECT_EQ(breakAt("aaa bbb ccc ddd eee", tight - 0.05).size(), 2u);
    // Ragged text never shrinks.
    EXPECT_EQ(breakAt("aaa bbb ccc ddd eee", all - 0.01, "left").size(), 2u);
}

TEST_F(Lines, AtMostTwoHyphenatedLinesInARow) {
    if (!haveHyphenator()) GTEST_SKIP() << "no hyphenation patterns";
    std::string text;
    for (int i = 0; i < 12; ++i) text += "incomprehensibility characteristically ";
    int longestRun = 0, hyphenated = 0;
    // Eleven widths, from 90 to 160 in steps of 7, over the same long text give many chances for
    // consecutive hyphenated lines.
    for (double width = 90; width <= 160; width += 7) {
        auto lines = breakAt(text, width);
        int run = 0;
        for (const Line& l : lines) {
            // run counts consecutive lines ending in an inserted hyphen, and any other line resets
            // it to zero.
            run = l.hyphen ? run + 1 : 0;
            hyphenated += l.hyphen ? 1 : 0;
            longestRun = std::max(longestRun, run);
            // Every line fits its width, spaces shrunk at most 0.22.
            int spaces = 0;
            for (std::size_t i = 1; i < l.words.size(); ++i) spaces += l.words[i].spaceBefore ? 1 : 0;
            // A line may exceed the width only by the shrink its spaces allow: 0.22 of its own
            // space width per space.
            EXPECT_LE(l.natural, width + spaces * l.sw * 0.22 + 1e-6) << textOf(l);
        }
    }
    EXPECT_GT(hyphenated, 0);
    // Exactly 2 shows the limit is reached somewhere and never exceeded, and the count above it
    // shows hyphenation happened at all.
    EXPECT_EQ(longestRun, 2);
}

// A line ending at a compound's own hyphen ("self-|respect") shows the reader
// a split word as an inserted hyphen does: it counts in the run, in both
// breakers, and a compound's head goes down with the rest of it sooner than
// making a third split in a row.
TEST_F(Lines, CompoundsBrokenAtTheirHyphenCountInTheRun) {
    if (!haveHyphenator()) GTEST_SKIP() << "no hyphenation patterns";
    std::string text;
    for (int i = 0; i < 10; ++i) text += "self-respecting incomprehensibility well-characterised ";
    // Each breaker is chosen through the model and takes effect only after engine() rebuilds the
    // engine.
    for (const char* breaker : {"first", "total"}) {
        SCOPED_TRACE(breaker);
        model["breaker"] = breaker;
        engine();
        int longestRun = 0, compounds = 0;
        for (double width = 90; width <= 160; width += 7) {
            int run = 0;
            for (const Line& l : breakAt(text, width)) {
                // endsInHyphen counts both inserted and compound hyphens. A line that ends in a
                // hyphen without the hyphen flag ended at a compound's own hyphen.
                run = endsInHyphen(l) ? run + 1 : 0;
                if (endsInHyphen(l) && !l.hyphen) ++compounds;
                longestRun = std::max(longestRun, run);
            }
        }
        EXPECT_GT(compounds, 0) << "no line ended at a compound's hyphen: the text shows nothing";
        EXPECT_LE(longestRun, 2);
    }
}

TEST_F(Lines, OverWideWordsAreSplitHyphenatedOrCut) {
    model["hyphenate"] = false;
    engine();
    // Several faces: split between them without a hyphen.
    auto mixed = breakAt("<i>abcdef</i><b>ghijklmn</b>", 60, "left");
    EXPECT_EQ(texts(mixed), (std::vector<std::string>{"abcdef", "ghijklmn"}));
    EXPECT_FALSE(mixed[0].hyphen);

    // One face, no break points: cut with a hyphen, every piece fitting.
    auto cut = breakAt("abcdefghijklmnopqrstuvwxyz", 50, "left");
    ASSERT_GE(cut.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i + 1 < cut.size(); ++i) {
        EXPECT_LE(cut[i].natural, 50 + 1e-9) << textOf(cut[i]);
        EXPECT_TRUE(cut[i].hyphen);
        std::string t = textOf(cut[i]);
        ASSERT_EQ(t.back(), '-');
        t.pop_back();
        // Each cut is the longest that fits: one more letter would not.
        const Segment& s = cut[i].words[0].segs[0];
        // Adding the next piece's first letter plus a hyphen must overflow 50, which proves each
        // cut is as long as possible. This is checked while the next piece is not the final one.
        if (i + 2 < cut.size()) {
            EXPECT_GT(eng->measure(s.f, t + textOf(cut[i + 1]).substr(0, 1) + "-", 11), 50) << t;
        }
        joined += t;
    }
    // With their hyphens removed, the pieces rebuild the alphabet, so no letter is lost or
    // doubled.
    EXPECT_EQ(joined + textOf(cut.back()), "abcdefghijklmnopqrstuvwxyz");

    // Code is cut without hyphens.
    auto words = wordsOf("<span class=\"mono\">abcdefghijklmnopqrstuvwxyz</span>");
    BreakOptions code;
    code.width = 50;
    code.align = "left";
    // The code option cuts over-wide words without hyphens; the pieces still join back into the
    // original text.
    code.code = true;
    auto codeLines = eng->breakLines(words, code);
    ASSERT_GE(codeLines.size(), 2u);
    std::string all;
    for (const Line& l : codeLines) {
        EXPECT_FALSE(l.hyphen);
        all += textOf(l);
    }
    EXPECT_EQ(all, "abcdefghijklmnopqrstuvwxyz");

    // A single character wider than the line still goes on it, alone.
    auto tiny = breakAt("W W", 2, "left");
    EXPECT_EQ(texts(tiny), (std::vector<std::string>{"W", "W"}));
}

TEST_F(Lines, OverWideWordsHyphenateBeforeTheyAreCut) {
    if (!haveHyphenator()) GTEST_SKIP() << "no hyphenation patterns";
    engine();
    const Face* face = faces->face("eb-garamond", false, false);
    double width = eng->measure(face, "incomprehen-", 11) + 0.5;
    // Makes sure the word really is over-wide, so the test reaches the case where hyphenation is
    // tried before cutting.
    ASSERT_LT(width, eng->measure(face, "incomprehensibility", 11));
    auto lines = breakAt("incomprehensibility", width);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(textOf(lines[0]), "incomprehen-");
    EXPECT_EQ(textOf(lines[1]), "sibility");
}

TEST_F(Lines, ForcedBreaksEndLinesAsLastLines) {
    // Two breaks in a row give an empty line. Each line ended by a break, and the final one, is
    // flagged last.
    auto lines = breakAt("one two<br>three<br><br>four", 300);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"one two", "three", "", "four"}));
    for (const Line& l : lines) EXPECT_TRUE(l.last);
    // Empty input gives no lines, and a trailing break adds no empty line after "end".
    EXPECT_TRUE(breakAt("", 300).empty());
    EXPECT_EQ(breakAt("end<br>", 300).size(), 1u);
}

TEST_F(Lines, AShortLastWordPullsOneWordDownWhenTheLineAboveStaysTight) {
    model["hyphenate"] = false;
    engine();
    double sw = eng->spaceW("body", 11);
    struct Case {
        const char* text;
        const char* first;  // the first line as the breaker fills it
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Seven spaces share the pulled word's width: tight enough.
        {"aaa bbb ccc ddd eee fff ggg a ee", "aaa bbb ccc ddd eee fff ggg a", {"aaa bbb ccc ddd eee fff ggg", "a ee"}},
        // Three spaces would open too wide: left alone.
        {"aaa bbb ccc dddddd ee", "aaa bbb ccc dddddd", {"aaa bbb ccc dddddd", "ee"}},
        // Three words above: never robbed.
        {"aaa bbb c ee", "aaa bbb c", {"aaa bbb c", "ee"}},
        // A joined pair keeps its join.
        {"aaa bbb ccc ddd eee fff ggg hhh iii a-ee", "aaa bbb ccc ddd eee fff ggg hhh iii a-",
         {"aaa bbb ccc ddd eee fff ggg hhh iii", "a-ee"}},
    };
    for (const Case& c : cases) {
        // The first line is filled as first fit would fill it, with 0.2 to spare; the repair then
        // decides whether to pull one word down onto the short last line.
        double width = natural(wordsOf(c.first)) + 0.2;
        auto lines = breakAt(c.text, width);
        EXPECT_EQ(texts(lines), c.lines) << c.text;
        ASSERT_EQ(lines.size(), 2u);
        // The runt was short and the lines agree with their words.
        EXPECT_LT(lines[1].words.back().width, width / 4) << c.text;
        for (const Line& l : lines) EXPECT_NEAR(l.natural, natural(l.words), 1e-9) << textOf(l);
        int spaces = 0;
        for (std::size_t i = 1; i < lines[0].words.size(); ++i) spaces += lines[0].words[i].spaceBefore ? 1 : 0;
        // The extra space per gap on the first line stays at most 0.6 of a normal space. Every
        // first line here has at least two spaces, so the division is defined.
        EXPECT_LE((lines[0].avail - lines[0].natural) / spaces, sw * 0.6 + 1e-9) << c.text;
    }
    // Never across a forced break, however tight the line above.
    double full = natural(wordsOf("aaa bbb ccc ddd eee fff ggg a")) + 0.2;
    // Here the same words would pull, but the forced break before "ee" prevents any word crossing
    // it.
    auto forced = breakAt("aaa bbb ccc ddd eee fff ggg a<br>ee", full);
    EXPECT_EQ(texts(forced), (std::vector<std::string>{"aaa bbb ccc ddd eee fff ggg a", "ee"}));
}

TEST_F(Lines, AShortLastWordUndoesTheHyphenationThatMadeIt) {
    model["hyphenate"] = false;
    engine();
    // The soft hyphen splits "wonderful" at "wonder-", which leaves "ful" as a short last word.
    // The repair rejoins the word and moves it down whole.
    double width = natural(wordsOf("aaa bbb ccc wonder-")) + 0.2;
    auto lines = breakAt("aaa bbb ccc wonder\u00ADful", width);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"aaa bbb ccc", "wonderful"}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].hyphen);
    const Word& whole = lines[1].words[0];
    // The rejoined word gets its space back, loses the hyphen flag, and is measured as the whole
    // word.
    EXPECT_TRUE(whole.spaceBefore);
    EXPECT_FALSE(whole.hyphen);
    EXPECT_NEAR(whole.width, eng->measure(whole.segs[0].f, "wonderful", 11), 1e-9);
    EXPECT_NEAR(lines[0].natural, natural(lines[0].words), 1e-9);
    // A whole word that would overrun the last line keeps its hyphen.
    std::string longHead = "a b " + std::string(20, 'x') + "-";
    double tight = natural(wordsOf(longHead)) + 0.2;
    // These two assertions set up the case: the whole word overruns the measure, while the tail is
    // short enough to count as a short last word.
    ASSERT_GT(eng->measure(whole.segs[0].f, std::string(20, 'x') + "yyyy", 11), tight);
    ASSERT_LT(eng->measure(whole.segs[0].f, "yyyy", 11), tight / 4);
    auto overrun = breakAt("a b " + std::string(20, 'x') + "\u00ADyyyy", tight);
    EXPECT_EQ(texts(overrun), (std::vector<std::string>{longHead, "yyyy"}));
    // With two words above, the hyphenation stands.
    double narrow = natural(wordsOf("ccc wonder-")) + 0.2;
    EXPECT_EQ(texts(breakAt("ccc wonder\u00ADful", narrow)), (std::vector<std::string>{"ccc wonder-", "ful"}));
}

TEST_F(Lines, LinesRecordTheirIndentsAndCuts) {
    model["hyphenate"] = false;
    engine();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word ";
    auto words = wordsOf(text);
    BreakOptions options;
    options.width = 200;
    // Indents combine: a first-line indent of 15, a drop cap 30 wide over 2 lines, and a wrap 50
    // wide over 3 lines.
    options.firstIndent = 15;
    options.dropLines = 2;
    options.dropW = 30;
    options.wrapLines = 3;
    options.wrapW = 50;
    auto left = eng->breakLines(words, options);
    ASSERT_GE(left.size(), 5u);
    const double indents[] = {95, 80, 50, 0, 0};
    const double avails[] = {105, 120, 150, 200, 200};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(left[i].indent, indents[i]) << i;
        EXPECT_DOUBLE_EQ(left[i].avail, avails[i]) << i;
        EXPECT_DOUBLE_EQ(left[i].cut, 0) << i;
        EXPECT_DOUBLE_EQ(left[i].firstIndent, 15);
        EXPECT_LE(left[i].natural, avails[i] + 1e-9);
        EXPECT_EQ(left[i].align, "justify");
    }
    options.wrapRight = true;
    auto right = eng->breakLines(words, options);
    EXPECT_DOUBLE_EQ(right[0].indent, 45);
    EXPECT_DOUBLE_EQ(right[0].cut, 50);
    EXPECT_DOUBLE_EQ(right[2].indent, 0);
    EXPECT_DOUBLE_EQ(right[2].cut, 50);
    EXPECT_DOUBLE_EQ(right[3].cut, 0);
}

TEST_F(Lines, MonospacedTextKeepsItsOwnSpace) {
    engine();
    auto words = wordsOf("<span class=\"mono\">int x = 1;</span>");
    BreakOptions options;
    options.width = 300;
    auto lines = eng->breakLines(words, options);
    ASSERT_EQ(lines.size(), 1u);
    const Face* mono = faces->face("ibm-plex-mono", false, false);
    // A line set in a monospaced span uses that face's own space width, which differs from the
    // body space. The serif line keeps the body space.
    EXPECT_NEAR(lines[0].sw, eng->measure(mono, " ", 11), 1e-9);
    EXPECT_GT(std::abs(lines[0].sw - eng->spaceW("body", 11)), 0.1);
    auto serif = eng->breakLines(wordsOf("int x"), options);
    EXPECT_NEAR(serif[0].sw, eng->spaceW("body", 11), 1e-9);
}

// ---- drawing ----

struct Drawn {
    // Holds draw operations grouped by kind, each group keeping its drawing order.
    std::vector<TextOp> texts;
    std::vector<LineOp> rules;
    std::vector<ImageOp> images;
};

Drawn sort(const std::vector<DrawOp>& ops) {
    Drawn d;
    for (const DrawOp& op : ops) {
        // Operations of any other kind are dropped.
        if (auto* t = std::get_if<TextOp>(&op.body)) d.texts.push_back(*t);
        if (auto* l = std::get_if<LineOp>(&op.body)) d.rules.push_back(*l);
        if (auto* i = std::get_if<ImageOp>(&op.body)) d.images.push_back(*i);
    }
    return d;
}

TEST_F(Lines, JustifiedCentredAndRightAlignedLines) {
    model["hyphenate"] = false;
    engine();
    std::string text = "aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp qqq rrr sss ttt";
    const double x = 40, width = 120;
    for (const char* align : {"justify", "center", "right", "left"}) {
        auto lines = breakAt(text, width, align);
        ASSERT_GE(lines.size(), 3u);
        for (const Line& line : lines) {
            std::vector<DrawOp> ops;
            eng->drawLine(ops, line, x, 100, width);
            Drawn d = sort(ops);
            ASSERT_EQ(d.texts.size(), line.words.size());
            const TextOp& first = d.texts.front();
            const TextOp& last = d.texts.back();
            // The right edge is the last word's x plus its measured width, using the face, text
            // and size recorded on the operation.
            double end = last.x + eng->measure(faces->find(last.face), last.text, last.size);
            EXPECT_DOUBLE_EQ(first.y, 100);
            std::string a = align;
            // Only non-last justified lines reach both edges. Last lines fall through to the
            // left-aligned check and are set at natural width from x.
            if (a == "justify" && !line.last) {
                EXPECT_NEAR(first.x, x, 1e-9);
                EXPECT_NEAR(end, x + width, 1e-6) << textOf(line);
            } else if (a == "center") {
                // Centred lines have equal margins on both sides.
                EXPECT_NEAR(first.x - x, x + width - end, 1e-6) << textOf(line);
            } else if (a == "right") {
                EXPECT_NEAR(end, x + width, 1e-6) << textOf(line);
            } else {
                EXPECT_NEAR(first.x, x, 1e-9);
                EXPECT_NEAR(end - first.x, line.natural, 1e-6);
            }
        }
    }
}

TEST_F(Lines, AnOverfullLastLineIsSqueezedToTheMeasure) {
    model["hyphenate"] = false;
    engine();
    auto words = wordsOf("aaa bbb ccc ddd");
    double all = natural(words);
    // At one point short the four words still fit on one line by shrinking their spaces, and that
    // line is the last line.
    auto lines = breakAt("aaa bbb ccc ddd", all - 1);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(lines[0].last);
    std::vector<DrawOp> ops;
    eng->drawLine(ops, lines[0], 0, 50, all - 1);
    Drawn d = sort(ops);
    double end = d.texts.back().x + eng->measure(faces->find(d.texts.back().face), "ddd", 11);
    // Though last lines are normally set at natural width, an overfull one is squeezed so that it
    // ends exactly at the measure.
    EXPECT_NEAR(end, all - 1, 1e-6);
}

TEST_F(Lines, IndentsMoveTheStartAndTheMeasure) {
    model["hyphenate"] = false;
    engine();
    Line line;
    line.words = wordsOf("aaa bbb");
    line.natural = natural(line.words);
    line.sw = eng->spaceW("body", 11);
    line.indent = 20;
    line.cut = 30;
    line.align = "justify";
    std::vector<DrawOp> ops;
    // Drawn at x 10 with width 200, the indent moves the start to 10+20 = 30. The line is not
    // last, so justification carries "bbb" to the cut edge at 10+200−30 = 180.
    eng->drawLine(ops, line, 10, 50, 200);
    Drawn d = sort(ops);
    ASSERT_EQ(d.texts.size(), 2u);
    EXPECT_NEAR(d.texts[0].x, 30, 1e-9);
    EXPECT_NEAR(d.texts[1].x + eng->measure(faces->find(d.texts[1].face), "bbb", 11), 10 + 200 - 30, 1e-6);
}

TEST_F(Lines, TrackedTextIsSetCharacterByCharacter) {
    engine();
    auto words = wordsOf("<span class=\"lead-caps\">Once</span> upon");
    Line line;
    line.words = words;
    line.natural = natural(words);
    line.sw = eng->spaceW("body", 11);
    line.align = "left";
    std::vector<DrawOp> ops;
    eng->drawLine(ops, line, 0, 20, 300);
    Drawn d = sort(ops);
    ASSERT_EQ(d.texts.size(), 5u);  // O N C E, then "upon" whole
    const Segment& seg = words[0].segs[0];
    double x = 0;
    const char* letters[] = {"O", "N", "C", "E"};
    // Tracked text is drawn one letter per operation. Each letter advances by its measured width
    // plus the segment's tracking.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.texts[i].text, letters[i]);
        EXPECT_NEAR(d.texts[i].x, x, 1e-9);
        EXPECT_DOUBLE_EQ(d.texts[i].size, seg.size);
        x += eng->measure(seg.f, letters[i], seg.size) + seg.track;
    }
    EXPECT_EQ(d.texts[4].text, "upon");
    // "upon" starts after seg.w plus one space, so seg.w already includes the tracking.
    EXPECT_NEAR(d.texts[4].x, seg.w + line.sw, 1e-9);
}

// Text drawn otherwise than it is written reads back as written: each word
// in small capitals is one span of its operations carrying the word, and the
// first word after a drop capital carries the capital's letter too.
TEST_F(Lines, WordsSetOtherwiseCarryTheirWrittenText) {
    struct Case {
        const char* html;
        const char* drop;  // the line's drop capital, if any
        // spans lists the written text and operation count for each operation that opens a span;
        // an operation opens a span when spanOps is positive.
        std::vector<std::pair<std::string, int>> spans;  // each span's text and operation count, in order
    } const CASES[] = {
        {"<span class=\"smallcaps\">Jane Austen</span>", nullptr, {{"Jane", 2}, {"Austen", 2}}},
        {"<span class=\"smallcaps\">Mr. Darcy</span> came", nullptr, {{"Mr.", 3}, {"Darcy", 2}}},
        {"plain words only", nullptr, {}},
        {"<span class=\"smallcaps\">JANE</span>", nullptr, {}},  // capitals already: nothing to tell
        {"<span class=\"lead-caps\">Once</span> upon", nullptr, {{"Once", 4}}},
        {"t is a truth", "I", {{"It", 1}}},
        {" long time", "A", {{"A long", 1}}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.html);
        engine();
        auto words = wordsOf(c.html);
        Line line;
        line.words = words;
        line.natural = natural(words);
        line.sw = eng->spaceW("body", 11);
        line.align = "left";
        // The drop capital uses the first segment's face key. Its letter must join the first
        // word's written text.
        if (c.drop) line.drop = DropCap{c.drop, words[0].segs[0].f->key, 40, 0, 3, std::nullopt};
        std::vector<DrawOp> ops;
        eng->drawLine(ops, line, 0, 20, 300);
        std::vector<std::pair<std::string, int>> spans;
        for (const DrawOp& op : ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && t->spanOps > 0) spans.emplace_back(t->actual, t->spanOps);
        EXPECT_EQ(spans, c.spans);
    }
}

// ---- the whole-paragraph breaker ----

// The largest space of a justified line, in normal spaces.
double widestSpace(const Line& line, double width) {
    // Returns the space of a justified line in multiples of a normal space. Last lines and lines
    // without spaces count as 1. For example, with sw 3, width 180, indent 0, natural 171 and 3
    // spaces, the result is (3 + 9/3) / 3 = 2.
    int spaces = 0;
    for (std::size_t i = 1; i < line.words.size(); ++i)
        if (line.words[i].spaceBefore) ++spaces;
    if (line.last || spaces == 0) return 1;
    return (line.sw + (width - line.indent - line.natural) / spaces) / line.sw;
}

TEST_F(Lines, TheWholeParagraphBreakerEvensOutTheSpaces) {
    const std::string text =
        "It is a truth universally acknowledged, that a single man in possession of a good fortune, must be in "
        "want of a wife. However little known the feelings or views of such a man may be on his first entering "
        "a neighbourhood, this truth is so well fixed in the minds of the surrounding families, that he is "
        "considered as the rightful property of some one or other of their daughters. Notwithstanding the "
        "incomprehensibility of the circumstances, everybody was disappointed, extraordinarily so.";
    struct Case {
        double width, widest;  // the measure; the widest space allowed, in normal spaces
    } const CASES[] = {{180, 2.5}, {220, 2}, {260, 2}, {300, 2}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.width);
        engine();
        auto firstFit = breakAt(text, c.width);
        // Switching to the whole-paragraph breaker needs engine() to rebuild. That breaker's worst
        // space must be no wider than first fit's, and below the case's limit.
        model["breaker"] = "total";
        engine();
        ASSERT_TRUE(eng->wholeParagraphs);
        auto whole = breakAt(text, c.width);
        double worstFirst = 0, worstWhole = 0;
        for (const Line& l : firstFit) worstFirst = std::max(worstFirst, widestSpace(l, c.width));
        for (const Line& l : whole) worstWhole = std::max(worstWhole, widestSpace(l, c.width));
        EXPECT_LE(worstWhole, worstFirst + 1e-9);
        EXPECT_LT(worstWhole, c.widest);
        // Every line fits its measure with its spaces shrunk by a third at
        // most, and the words are all there, in order.
        std::string joined;
        int hyphensInARow = 0;
        for (const Line& l : whole) {
            // This bound allows a third of a space per word, which is looser than per space since
            // a line has one fewer space than words.
            EXPECT_LE(l.natural, c.width + 1e-9 + l.sw / 3 * static_cast<double>(l.words.size()));
            hyphensInARow = l.hyphen ? hyphensInARow + 1 : 0;
            EXPECT_LE(hyphensInARow, 2);
            for (const Word& w : l.words) {
                std::string piece = textOf(w);
                // Inserted hyphens are dropped before rejoining. Compound hyphens carry no flag
                // and stay, so the joined text must equal the input exactly.
                if (w.hyphen) piece.pop_back();
                if (!joined.empty() && w.spaceBefore) joined += ' ';
                joined += piece;
            }
        }
        EXPECT_EQ(joined, text);
        EXPECT_TRUE(whole.back().last);
        // Erasing the breaker makes the next case's first run use first fit again.
        model.erase("breaker");
    }
}

TEST_F(Lines, TheWholeParagraphBreakerKeepsForcedBreaksAndLeavesCutsToFirstFit) {
    model["breaker"] = "total";
    engine();
    // Forced breaks end lines as last lines; an empty run is an empty line.
    auto lines = breakAt("one two<br><br>three four five", 300);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(textOf(lines[0]), "one two");
    EXPECT_TRUE(lines[0].last);
    EXPECT_TRUE(lines[1].words.empty());
    EXPECT_EQ(textOf(lines[2]), "three four five");
    // A word wider than the line is cut, as first fit does.
    lines = breakAt("a Pneumonoultramicroscopicsilicovolcanoconiosis word", 60);
    ASSERT_GE(lines.size(), 3u);
    for (const Line& l : lines) EXPECT_LE(l.natural, 60 + 1e-9);
    // Ragged text keeps first fit.
    engine();
    auto ragged = breakAt("some words set ragged right to the measure given", 80, "left");
    model.erase("breaker");
    engine();
    auto firstFit = breakAt("some words set ragged right to the measure given", 80, "left");
    EXPECT_EQ(texts(ragged), texts(firstFit));
}

TEST_F(Lines, EmojiRulesRisesAndColours) {
    engine();
    res.images["emoji:1f600"] = Picture{"png", "image/png", 1};
    RunStyle base;
    base.colour = Colour::fromHex("#aa0000");
    // Words are built straight from runs at size 10 in the body style, with a red base colour that
    // every text operation inherits.
    auto words = eng->words(
        runsFromHTML("<span class=\"underline\">lo</span>\U0001F600 <span class=\"strike\">x</span><sup>2</sup>", base),
        "body", 10);
    Line line;
    line.words = words;
    line.natural = natural(words);
    line.sw = eng->spaceW("body", 10);
    line.align = "left";
    std::vector<DrawOp> ops;
    eng->drawLine(ops, line, 5, 100, 300);
    Drawn d = sort(ops);
    ASSERT_EQ(d.images.size(), 1u);
    const Segment& lo = words[0].segs[0];
    EXPECT_EQ(d.images[0].key, "emoji:1f600");
    // The emoji is drawn as an image after "lo", 0.03 em (0.3) further on. Its top sits 0.86 em
    // above the baseline at 100, and it is 10.6 square, that is, 1.06 em at size 10.
    EXPECT_NEAR(d.images[0].x, 5 + lo.w + 0.03 * 10, 1e-9);
    EXPECT_NEAR(d.images[0].y, 100 - 0.86 * 10, 1e-9);
    EXPECT_NEAR(d.images[0].w, 10.6, 1e-9);
    EXPECT_NEAR(d.images[0].h, 10.6, 1e-9);

    ASSERT_EQ(d.rules.size(), 2u);
    const LineOp& under = d.rules[0];
    // The underline lies 1.2 below the baseline, spans exactly the width of "lo", and is 0.5
    // thick.
    EXPECT_NEAR(under.y1, 101.2, 1e-9);
    EXPECT_NEAR(under.x1, 5, 1e-9);
    EXPECT_NEAR(under.x2, 5 + lo.w, 1e-9);
    EXPECT_NEAR(under.width, 0.5, 1e-9);
    const LineOp& strike = d.rules[1];
    // The strike lies 2.8 above the baseline and takes the run's RGB colour.
    EXPECT_NEAR(strike.y1, 100 - 2.8, 1e-9);
    EXPECT_EQ(strike.colour.kind, Colour::Kind::Rgb);

    // Only "lo", "x" and "2" are text; the emoji was drawn as an image.
    ASSERT_EQ(d.texts.size(), 3u);
    const TextOp& sup = d.texts[2];
    EXPECT_EQ(sup.text, "2");
    // The superscript is raised 3.3 and set at 6.5, that is, 0.33 em and 0.65 em of size 10.
    EXPECT_NEAR(sup.y, 100 - 3.3, 1e-9);
    EXPECT_NEAR(sup.size, 6.5, 1e-9);
    for (const TextOp& t : d.texts) {
        EXPECT_EQ(t.colour.kind, Colour::Kind::Rgb);
        EXPECT_NEAR(t.colour.r, 0xaa / 255.0, 1e-9);
    }
}

}  // namespace
}  // namespace orvelle::print
