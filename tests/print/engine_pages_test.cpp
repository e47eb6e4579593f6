// Pages and line placement: sides and margins, the room left on a page,
// widow and orphan control, drop capitals, small-caps openings and text
// running beside a floated picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/print/engine.h"
#include "tests/print/engine_pages_fixture.h"

namespace orvelle::print {
namespace {

using testing::EngineFixture;

class Pages : public EngineFixture {};

std::vector<const TextOp*> texts(const Page& page) {
    std::vector<const TextOp*> out;
    for (const DrawOp& op : page.ops)
        if (const auto* text = std::get_if<TextOp>(&op.body); text && !op.fn) out.push_back(text);
    return out;
}

TEST_F(Pages, PagesAlternateSidesWithTheInsideMarginTowardsTheSpine) {
    engine->newPage(0, PageOptions{true, false, false});
    engine->y = 300;
    engine->newPage(0);
    engine->newPage(1);
    ASSERT_EQ(engine->pages.size(), 3u);
    EXPECT_EQ(engine->pages[0].side, Side::Recto);
    EXPECT_EQ(engine->pages[1].side, Side::Verso);
    EXPECT_EQ(engine->pages[2].side, Side::Recto);
    EXPECT_DOUBLE_EQ(engine->pages[0].x, 54);  // inside 0.75 in on the left of a recto
    EXPECT_DOUBLE_EQ(engine->pages[1].x, 36);  // outside 0.5 in on the left of a verso
    EXPECT_TRUE(engine->pages[0].first);
    EXPECT_FALSE(engine->pages[1].first);
    EXPECT_EQ(engine->pages[2].el, 1);
    EXPECT_EQ(engine->page, 2);
    EXPECT_DOUBLE_EQ(engine->y, engine->top);
    EXPECT_EQ(engine->notes.size(), engine->pages.size());

    // Three pages so far: the next one is a verso, so a blank goes first.
    engine->startOnRight();
    ASSERT_EQ(engine->pages.size(), 4u);
    EXPECT_TRUE(engine->pages[3].blank);
    EXPECT_EQ(engine->pages[3].el, -1);
    engine->startOnRight();
    EXPECT_EQ(engine->pages.size(), 4u);
}

TEST_F(Pages, APageHeldToItsFacingPageEndsOnTheSameBaseline) {
    // 38 lines fill a page; held two lines short, it takes 36 and the rest
    // run on, while the next page is full again.
    const double lastBaseline = 54 + (38 - 1 + 0.78) * 14;
    engine->pageCaps[0] = lastBaseline - 2 * 14;
    engine->newPage(0);
    EXPECT_NEAR(engine->limit(), lastBaseline - 2 * 14 + 0.22 * 14, 0.02);
    engine->placeLines(lines(80), 0, PlaceOptions{0, 0, 0, 0, false, false});
    ASSERT_EQ(engine->lineParts.size(), 3u);
    EXPECT_EQ(engine->lineParts[0].lines, 36);
    EXPECT_EQ(engine->lineParts[1].lines, 38);
    double deepest = 0;
    for (const DrawOp& op : engine->pages[0].ops)
        if (const auto* t = std::get_if<TextOp>(&op.body)) deepest = std::max(deepest, t->y);
    EXPECT_NEAR(deepest, lastBaseline - 2 * 14, 1e-6);
}

TEST_F(Pages, TheLastLineBoxMayReachBelowTheMarginByWhatPutsItsBaselineOnIt) {
    engine->newPage(0);
    EXPECT_DOUBLE_EQ(engine->limit(), 594 + 0.22 * 14);
    // Notes at the foot take their lines, the gap above them and nothing more.
    engine->notes[0].lines.resize(2);
    EXPECT_DOUBLE_EQ(engine->footHeight(0), 1.1 * 14 + 2 * 0.8 * 14);
    // The last note's baseline sits on the last text line of a full page,
    // so that the page ends level with the one facing it.
    EXPECT_DOUBLE_EQ(engine->limit(), engine->noteFoot(0) + 0.22 * 14 - engine->footHeight(0));
    const double lastBaseline = engine->top + (38 - 1 + 0.78) * 14;  // 38 lines of 14 pt fit
    EXPECT_DOUBLE_EQ(engine->noteFoot(0) - 0.22 * 0.8 * 14, lastBaseline);
    // A page held to the facing page's shorter text ends its notes there,
    // and without notes its last line box ends on that baseline's line.
    engine->pageCaps[0] = lastBaseline - 2 * 14;
    EXPECT_DOUBLE_EQ(engine->noteFoot(0) - 0.22 * 0.8 * 14, lastBaseline - 2 * 14);
    engine->pageCaps.clear();
    engine->notes[0].lines.clear();

    engine->y = engine->limit() - 20;
    engine->ensure(20.4, 0);
    EXPECT_EQ(engine->pages.size(), 1u) << "within half a point still fits";
    engine->ensure(20.6, 0);
    EXPECT_EQ(engine->pages.size(), 2u);
    EXPECT_DOUBLE_EQ(engine->y, engine->top);
}

struct Placement {
    int lines, room;
    bool noWidow, keepTogether;
    int here, next;  // lines left on this page and carried to the next
};

TEST_F(Pages, WidowAndOrphanControlDecidesWhereAParagraphBreaks) {
    const Placement CASES[] = {
        {1, 1, true, false, 1, 0},
        {2, 1, true, false, 0, 2},  // a lone first line moves down with the rest
        {3, 2, true, false, 0, 3},  // one line at the foot or one at the head: the page runs short
        {4, 2, true, false, 2, 2},
        {5, 4, true, false, 3, 2},  // never a lone last line at the head
        {3, 1, true, false, 0, 3},
        {4, 3, true, false, 2, 2},
        {5, 3, true, false, 3, 2},
        {2, 2, true, false, 2, 0},
        {2, 0, true, false, 0, 2},
        {3, 2, false, false, 2, 1},  // control turned off
        {2, 1, false, false, 1, 1},
        {4, 3, true, true, 0, 4},  // kept together
        {4, 4, true, true, 4, 0},
    };
    for (const Placement& c : CASES) {
        start();
        leaveRoom(c.room);
        double y0 = engine->y;
        PlaceOptions options;
        options.noWidow = c.noWidow;
        options.keepTogether = c.keepTogether;
        engine->placeLines(lines(c.lines), 0, options);
        SCOPED_TRACE(::testing::Message() << c.lines << " lines, room " << c.room);
        if (c.next == 0) {
            EXPECT_EQ(engine->pages.size(), 1u);
            EXPECT_DOUBLE_EQ(engine->y, y0 + c.here * engine->lead);
        } else {
            ASSERT_EQ(engine->pages.size(), 2u);
            EXPECT_NEAR(engine->y, engine->top + c.next * engine->lead, 1e-9);
        }
        // The text drawn on each page shows the same split (two words a line).
        EXPECT_EQ(texts(engine->pages[0]).size(), static_cast<std::size_t>(c.here) * 2);
        if (c.next) {
            EXPECT_EQ(texts(engine->pages[1]).size(), static_cast<std::size_t>(c.next) * 2);
        }
    }
}

// A chapter whose last page would hold two lines, the second a single word,
// takes a third line over from the page before.
TEST_F(Pages, AChapterNeverEndsOnTwoLinesAndAWord) {
    struct Case {
        bool closing;
        const char* lastLine;
        int here, next;
    } const CASES[] = {
        {true, "end.", 3, 3},
        {false, "end.", 4, 2},
        {true, "the end.", 4, 2},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.lastLine << (c.closing ? ", closing" : ""));
        start();
        leaveRoom(4);
        std::vector<Line> text = lines(6);
        text.back() = line(c.lastLine);
        text.back().last = true;
        PlaceOptions options;
        options.closing = c.closing;
        engine->placeLines(text, 0, options);
        ASSERT_EQ(engine->lineParts.size(), 2u);
        EXPECT_EQ(engine->lineParts[0].lines, c.here);
        EXPECT_EQ(engine->lineParts[1].lines, c.next);
    }
}

TEST_F(Pages, ALongParagraphRunsOverPagesAndKeepsTwoLinesAtTheEnd) {
    // 38 lines fill a page: 77 would leave one line alone on the third.
    engine->newPage(0);
    engine->placeLines(lines(77), 0);
    ASSERT_EQ(engine->pages.size(), 3u);
    EXPECT_NEAR(engine->y, engine->top + 2 * engine->lead, 1e-9);
    for (const Page& page : engine->pages) EXPECT_EQ(page.el, 0);

    // Lines placed with their own leading and offset.
    start();
    engine->newPage(0);
    PlaceOptions options;
    options.lead = 20;
    options.x = 18;
    engine->placeLines(lines(3), 0, options);
    EXPECT_DOUBLE_EQ(engine->y, engine->top + 60);
    auto drawn = texts(engine->pages[0]);
    ASSERT_FALSE(drawn.empty());
    EXPECT_DOUBLE_EQ(drawn.front()->x, engine->pages[0].x + 18);
    EXPECT_DOUBLE_EQ(drawn.front()->y, engine->top + 0.78 * 20);
}

TEST_F(Pages, ALineTallerThanAPageStillGoesOnOne) {
    engine->newPage(0);
    PlaceOptions options;
    options.lead = 700;
    engine->placeLines(lines(3), 0, options);
    EXPECT_EQ(engine->pages.size(), 3u);
}

TEST_F(Pages, ADropCapitalSitsOnTheBaselineOfTheLastLineItSpans) {
    engine->newPage(0);
    std::vector<Line> paragraph = lines(4);
    DropCap cap;
    cap.text = "W";
    cap.face = serif->key;
    cap.size = 40;
    cap.dx = 1.5;
    cap.lines = 3;
    paragraph.front().drop = cap;
    PlaceOptions options;
    options.x = 10;
    engine->placeLines(paragraph, 0, options);
    const TextOp* drawn = nullptr;
    for (const TextOp* op : texts(engine->pages[0]))
        if (op->text == "W") drawn = op;
    ASSERT_NE(drawn, nullptr);
    EXPECT_DOUBLE_EQ(drawn->x, engine->pages[0].x + 10 + 1.5);
    EXPECT_DOUBLE_EQ(drawn->y, engine->top + 0.78 * 14 + 2 * 14);
    EXPECT_DOUBLE_EQ(drawn->size, 40);
    EXPECT_EQ(drawn->face, serif->key);
}

TEST_F(Pages, AWrapNarrowsTheLinesBesideItsPictureOnlyWhileItLasts) {
    engine->newPage(0);
    engine->y = 100;
    engine->wrap = Wrap{"right", 120, 130, 0};
    BreakOptions options;
    engine->wrapFor(14, options);
    EXPECT_EQ(options.wrapLines, 3);  // 30 pt of picture left: ⌈30 ÷ 14⌉ lines
    EXPECT_DOUBLE_EQ(options.wrapW, 120);
    EXPECT_TRUE(options.wrapRight);
    ASSERT_TRUE(engine->wrap.has_value());

    // Below the picture, or on another page, the wrap is over.
    engine->y = 130;
    BreakOptions below;
    engine->wrapFor(14, below);
    EXPECT_EQ(below.wrapLines, 0);
    EXPECT_FALSE(engine->wrap.has_value());

    engine->wrap = Wrap{"left", 120, 400, 0};
    engine->newPage(0);
    BreakOptions later;
    engine->wrapFor(14, later);
    EXPECT_EQ(later.wrapLines, 0);
    EXPECT_FALSE(engine->wrap.has_value());

    // Clearing moves below the picture, never back up.
    engine->y = 100;
    engine->wrap = Wrap{"left", 120, 250, 1};
    engine->clearWrap();
    EXPECT_DOUBLE_EQ(engine->y, 250);
    EXPECT_FALSE(engine->wrap.has_value());
    engine->wrap = Wrap{"left", 120, 200, 1};
    engine->clearWrap();
    EXPECT_DOUBLE_EQ(engine->y, 250);
}


// Paragraphs set through the whole pipeline: runs, words, lines, placing.
class Paragraphs : public Pages {
protected:
    static constexpr const char* TEXT =
        "hen the rain stopped at last the town came out to look at the river, which had risen over the "
        "meadows in the night and now lay flat and bright under a pale sky, carrying fence posts, hay and a "
        "drowned hen slowly past the mill while the miller stood on his step and counted what he had lost.";

    // The left end of each drawn line on a page, top to bottom.
    std::vector<std::pair<double, double>> lineStarts(const Page& page) const {
        std::map<double, double> starts;
        for (const TextOp* op : texts(page)) {
            if (op->face != serif->key || op->size < 5 || op->size > 12) continue;
            auto [it, added] = starts.emplace(op->y, op->x);
            if (!added) it->second = std::min(it->second, op->x);
        }
        return {starts.begin(), starts.end()};
    }
};

TEST_F(Paragraphs, ADroppedCapitalIndentsTheLinesItSpans) {
    engine->newPage(0);
    ParagraphOptions options;
    options.dropcap = true;
    engine->paragraph(std::string("<span class=\"dropcap\">W</span>") + TEXT, 0, options);
    ASSERT_EQ(engine->pages.size(), 1u);
    const Page& page = engine->pages[0];

    double capSize = (2 * 14 + 0.72 * 11) / serif->font->capHeight();
    const TextOp* cap = nullptr;
    for (const TextOp* op : texts(page))
        if (op->text == "W") cap = op;
    ASSERT_NE(cap, nullptr);
    EXPECT_NEAR(cap->size, capSize, 1e-9);
    EXPECT_DOUBLE_EQ(cap->x, page.x);  // the test face has no ink table: no overhang
    EXPECT_DOUBLE_EQ(cap->y, engine->top + 0.78 * 14 + 2 * 14);

    double dropW = serif->font->measure("W", capSize) + 0.25 * 11;
    auto starts = lineStarts(page);
    ASSERT_GE(starts.size(), 4u);
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i].second, page.x + (i < 3 ? dropW : 0), 1e-6) << "line " << i;
    EXPECT_DOUBLE_EQ(engine->y, engine->top + static_cast<double>(starts.size()) * 14);

    // A paragraph shorter than its capital would leave a hole under it: it
    // is set without one, the letter back in its word.
    for (const char* shortOne : {"<span class=\"dropcap\">W</span>ho?",
                                 "<span class=\"dropcap\">W</span>ho came to the door so late at night, and why "
                                 "did nobody hear?"}) {
        SCOPED_TRACE(shortOne);
        start();
        engine->newPage(0);
        engine->paragraph(shortOne, 0, options);
        auto drawn = texts(engine->pages[0]);
        ASSERT_FALSE(drawn.empty());
        EXPECT_LT(engine->y, engine->top + 3 * 14);
        EXPECT_EQ(drawn.front()->text.substr(0, 3), "Who");
        for (const TextOp* op : drawn) EXPECT_DOUBLE_EQ(op->size, 11);
    }
}

// A paragraph that would strand one line keeps the page full when it can be
// set a line longer (spaces a little looser) and split two and more; when it
// can't, the page runs short by one line.
TEST_F(Paragraphs, AParagraphThatWouldStrandALineIsSetALineLongerWhenItCan) {
    struct Case {
        std::string text;
        int room, here, next;
    } const CASES[] = {
        {std::string(TEXT) + " Again.", 4, 4, 2},  // five lines, room for four: six, four and two
        {TEXT, 4, 3, 2},                             // six lines would gape: three and two
        {std::string(TEXT) + " Again.", 3, 3, 2},  // nothing stranded: set as it is
        {TEXT, 1, 0, 5},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.text.size() << " characters, room " << c.room);
        start();
        leaveRoom(c.room);
        engine->paragraph(c.text, 0);
        ASSERT_FALSE(engine->lineParts.empty());
        const LinePart& last = engine->lineParts.back();
        EXPECT_EQ(last.page, 1);
        EXPECT_EQ(last.lines, c.next);
        EXPECT_EQ(engine->lineParts.size() == 2 ? engine->lineParts.front().lines : 0, c.here);
    }
}

// Body text on the grid starts on the next line a whole number of leadings
// below the top, wherever the heading or block before it ended.
TEST_F(Paragraphs, GridTextStartsOnTheNextLineOfTheGrid) {
    struct Case {
        double y;  // leadings below the top where the text before ended
        bool grid;
        double firstBaseline;  // leadings below the top, to the line's top
    } const CASES[] = {
        {2.5, true, 3}, {3, true, 3}, {3.0000001, true, 3}, {3.2, true, 4}, {2.5, false, 2.5}, {0, true, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.y << (c.grid ? " on the grid" : ""));
        start();
        engine->newPage(0);
        engine->y = engine->top + c.y * 14;
        ParagraphOptions options;
        options.grid = c.grid;
        engine->paragraph("A short line.", 0, options);
        auto drawn = texts(engine->pages[0]);
        ASSERT_FALSE(drawn.empty());
        EXPECT_NEAR(drawn.front()->y, engine->top + c.firstBaseline * 14 + 0.78 * 14, 1e-6);
    }
    // Text in its own leading (a letter, a quote set smaller) keeps its place.
    start();
    engine->newPage(0);
    engine->y = engine->top + 2.5 * 14;
    ParagraphOptions smaller;
    smaller.grid = true;
    smaller.scale = 0.9;
    engine->paragraph("A short line.", 0, smaller);
    EXPECT_NEAR(texts(engine->pages[0]).front()->y, engine->top + 2.5 * 14 + 0.78 * 0.9 * 14, 1e-6);
}

TEST_F(Paragraphs, ARaisedCapitalStandsAboveTheFirstLine) {
    engine->newPage(0);
    engine->y = 200;
    ParagraphOptions options;
    options.dropcap = true;
    engine->paragraph(std::string("<span class=\"dropcap raised\">W</span>") + TEXT, 0, options);
    double target = 0.72 * 11 * 2.2;
    double raise = target - 0.72 * 11;
    double capSize = target / serif->font->capHeight();
    const Page& page = engine->pages[0];
    const TextOp* cap = nullptr;
    for (const TextOp* op : texts(page))
        if (op->text == "W") cap = op;
    ASSERT_NE(cap, nullptr);
    EXPECT_NEAR(cap->size, capSize, 1e-9);
    EXPECT_NEAR(cap->y, 200 + raise + 0.78 * 14, 1e-9);
    auto starts = lineStarts(page);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_NEAR(starts[0].first, cap->y, 1e-9);
    EXPECT_NEAR(starts[0].second, page.x + serif->font->measure("W", capSize) + 0.06 * 11, 1e-6);
    EXPECT_NEAR(starts[1].second, page.x, 1e-6);
}

TEST_F(Paragraphs, AnOpeningInSmallCapitalsFillsExactlyTheFirstLine) {
    engine->newPage(0);
    ParagraphOptions options;
    options.firstLineCaps = true;
    engine->paragraph(TEXT, 0, options);
    std::map<double, std::vector<const TextOp*>> byLine;
    for (const TextOp* op : texts(engine->pages[0])) byLine[op->y].push_back(op);
    ASSERT_GE(byLine.size(), 3u);
    auto line = byLine.begin();
    bool smaller = false;
    for (const TextOp* op : line->second) {
        EXPECT_EQ(op->text.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << op->text;
        if (op->size < 11) smaller = true;
    }
    EXPECT_TRUE(smaller) << "lower-case letters become smaller capitals";
    ++line;
    bool lower = false;
    for (const TextOp* op : line->second) {
        EXPECT_DOUBLE_EQ(op->size, 11);
        if (op->text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) lower = true;
    }
    EXPECT_TRUE(lower);
}

TEST_F(Paragraphs, SpaceBeforeIsDroppedAtTheTopOfAPage) {
    ParagraphOptions options;
    options.before = 20;
    options.after = 5;
    engine->newPage(0);
    engine->paragraph("One line.", 0, options);
    EXPECT_DOUBLE_EQ(engine->y, engine->top + 14 + 5);
    engine->paragraph("One line.", 0, options);
    EXPECT_DOUBLE_EQ(engine->y, engine->top + 14 + 5 + 20 + 14 + 5);

    // Nothing to set places nothing.
    double y = engine->y;
    engine->paragraph("", 0, options);
    engine->paragraph("<b></b>", 0, options);
    EXPECT_DOUBLE_EQ(engine->y, y);
    EXPECT_EQ(engine->pages.size(), 1u);

    // Scaled paragraphs use their own leading; hyphenation comes back after a
    // paragraph that turned it off.
    options.scale = 0.5;
    options.nohyph = true;
    engine->paragraph("One line.", 0, options);
    EXPECT_DOUBLE_EQ(engine->y, y + 20 + 7 + 5);
    EXPECT_FALSE(engine->noHyph);
}

}  // namespace
}  // namespace orvelle::print
