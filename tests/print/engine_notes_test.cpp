// Footnotes: their markers, room at the foot of the page, notes that go over
// to the next page under a longer rule, notes that wait behind others, and
// numbering afresh on every page.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/print/engine.h"
#include "tests/print/engine_pages_fixture.h"

namespace orvelle::print {
namespace {

using testing::EngineFixture;

TEST(FootnoteMarks, EachFormatCounts) {
    struct Case {
        const char* format;
        int n;
        const char* mark;
    } const CASES[] = {
        {"1", 1, "1"},     {"1", 12, "12"},   {"i", 4, "iv"},   {"i", 1994, "mcmxciv"}, {"a", 1, "a"},
        {"a", 26, "z"},    {"a", 27, "aa"},   {"a", 28, "ab"},  {"a", 702, "zz"},       {"a", 703, "aaa"},
        {"*", 1, "*"},     {"*", 2, "†"},     {"*", 6, "¶"},    {"*", 7, "**"},         {"*", 13, "***"},
        {"other", 8, "††"}, {"1", 0, "1"},
    };
    for (const Case& c : CASES) EXPECT_EQ(fnMark(c.format, c.n), c.mark) << c.format << " " << c.n;
}

class Notes : public EngineFixture {
protected:
    // Notes of a known number of lines: one per line break.
    static std::string noteOf(int count, const std::string& word = "note") {
        std::string html;
        for (int i = 0; i < count; ++i) html += (i ? "<br>" : "") + word + std::to_string(i + 1);
        return html;
    }

    // A text line citing notes: each id adds a raised marker after its word.
    Line citing(const std::vector<std::string>& ids, const std::string& marker = "9") const {
        Line result = line("Text with a note");
        for (const std::string& id : ids) {
            Segment mark = seg(marker, 11 * 0.65);
            mark.rise = 11 * 0.33;
            mark.fn = id;
            Word& word = result.words.back();
            word.width += mark.w;
            result.natural += mark.w;
            word.segs.push_back(mark);
        }
        return result;
    }

    double fnLead() const { return 0.8 * engine->lead; }

    const LineOp* rule(const Page& page) const {
        for (const DrawOp& op : page.ops)
            if (const auto* drawn = std::get_if<LineOp>(&op.body); drawn && op.fn) return drawn;
        return nullptr;
    }
};

TEST_F(Notes, WaitingNotesFillTheNextPageInOrderAndSplitWhereItIsFull) {
    // 540 pt of text area: 43 footnote lines at most beside three text lines.
    engine->newPage(0);
    auto chunk = [&](int count, bool cont) { return NoteChunk{lines(count, "n"), cont}; };
    engine->fnCarry = {chunk(40, false), chunk(10, false), chunk(2, false)};
    engine->newPage(0, PageOptions{false, true, false});
    EXPECT_TRUE(engine->notes[1].lines.empty()) << "a blank page carries no notes";

    engine->newPage(0);
    EXPECT_EQ(engine->notes[2].lines.size(), 43u);
    EXPECT_FALSE(engine->notes[2].beginsWithCont);
    ASSERT_EQ(engine->fnCarry.size(), 2u);
    EXPECT_EQ(engine->fnCarry[0].lines.size(), 7u);
    EXPECT_TRUE(engine->fnCarry[0].cont);
    EXPECT_EQ(engine->fnCarry[1].lines.size(), 2u);
    EXPECT_FALSE(engine->fnCarry[1].cont);

    engine->newPage(0);
    EXPECT_EQ(engine->notes[3].lines.size(), 9u);
    EXPECT_TRUE(engine->notes[3].beginsWithCont);
    EXPECT_TRUE(engine->fnCarry.empty());
    EXPECT_DOUBLE_EQ(engine->limit(), engine->noteFoot(3) + 0.22 * 14 - (1.1 * 14 + 9 * fnLead()));

    // Leaving a page draws its notes once, at the foot, under a short rule;
    // a page that begins with a continued note has the longer one.
    const LineOp* shortRule = rule(engine->pages[2]);
    ASSERT_NE(shortRule, nullptr);
    EXPECT_DOUBLE_EQ(shortRule->x1, engine->pages[2].x);
    EXPECT_DOUBLE_EQ(shortRule->x2 - shortRule->x1, 0.28 * engine->colW);
    EXPECT_DOUBLE_EQ(shortRule->y1, engine->noteFoot(2) - 43 * fnLead() - 0.6 * fnLead());
    EXPECT_DOUBLE_EQ(shortRule->width, 0.5);
    EXPECT_EQ(rule(engine->pages[3]), nullptr) << "the current page is not drawn yet";
    engine->flushNotes(3);
    std::size_t drawn = engine->pages[3].ops.size();
    engine->flushNotes(3);
    EXPECT_EQ(engine->pages[3].ops.size(), drawn);
    const LineOp* longRule = rule(engine->pages[3]);
    ASSERT_NE(longRule, nullptr);
    EXPECT_DOUBLE_EQ(longRule->x2 - longRule->x1, 0.6 * engine->colW);
    for (const DrawOp& op : engine->pages[3].ops) EXPECT_TRUE(op.fn);
    EXPECT_TRUE(engine->pages[0].ops.empty());
}

TEST_F(Notes, PerPageNumberingRenumbersAndRemeasuresTheMarkers) {
    struct Case {
        const char* format;
        const char* restart;  // nullptr: no rule given
        int before;           // notes already on the page
        const char* marker;
    } const CASES[] = {
        {"*", nullptr, 0, "*"},   {"*", nullptr, 6, "**"}, {"*", "page", 1, "†"},
        {"*", "book", 0, "12"},   {"1", "page", 2, "3"},   {"1", nullptr, 0, "12"},
    };
    for (const Case& c : CASES) {
        model["footFormat"] = c.format;
        if (c.restart) model["footRestart"] = c.restart;
        else model.erase("footRestart");
        start();
        engine->newPage(0);
        engine->cur().fnCount = c.before;
        Line cited = citing({"n1"}, "12");
        double natural = cited.natural;
        std::vector<std::string> ids, markers;
        engine->numberMarkers(cited, ids, markers);
        SCOPED_TRACE(std::string(c.format) + " after " + std::to_string(c.before));
        ASSERT_EQ(ids, std::vector<std::string>{"n1"});
        ASSERT_EQ(markers, std::vector<std::string>{c.marker});
        const Segment& mark = cited.words.back().segs.back();
        EXPECT_EQ(mark.t, c.marker);
        double width = serif->font->measure(c.marker, mark.size);
        EXPECT_NEAR(mark.w, width, 1e-9);
        EXPECT_NEAR(cited.natural - natural, width - serif->font->measure("12", mark.size), 1e-9);
    }
}

class NoteText : public Notes {
protected:
    void SetUp() override {
        Notes::SetUp();
        if (IsSkipped()) return;
        model["notes"] = {{"long", noteOf(10, "long")}, {"two", noteOf(2, "two")}, {"one", "Just one."}};
        start();
        ASSERT_EQ(engine->noteLines("two", "1").size(), 2u);
        EXPECT_TRUE(engine->noteLines("missing", "1").empty());
    }

    // Puts y where the notes of a line placed there have room for `fit` lines.
    void leaveNoteRoom(int fit) {
        engine->newPage(0);
        double used = engine->footHeight(engine->page);
        if (used == 0) used = 1.1 * engine->lead;
        engine->y = engine->noteFoot(engine->page) - used - engine->lead - (fit + 0.2) * fnLead();
    }
};

TEST_F(NoteText, ANoteLongerThanTheRoomLeftGoesOnUnderALongerRule) {
    leaveNoteRoom(3);
    double y0 = engine->y;
    engine->placeLines({citing({"long"})}, 0);
    ASSERT_EQ(engine->pages.size(), 1u);
    EXPECT_DOUBLE_EQ(engine->y, y0 + engine->lead);
    EXPECT_EQ(engine->notes[0].lines.size(), 3u);
    ASSERT_EQ(engine->fnCarry.size(), 1u);
    EXPECT_TRUE(engine->fnCarry[0].cont);
    EXPECT_EQ(engine->fnCarry[0].lines.size(), 7u);
    EXPECT_EQ(engine->cur().fnCount, 1);

    // The page is full now: a line citing another note goes over.
    EXPECT_FALSE(engine->addNotes({"two"}, engine->lead, {"2"}));

    engine->newPage(0);
    EXPECT_EQ(engine->notes[1].lines.size(), 7u);
    EXPECT_TRUE(engine->notes[1].beginsWithCont);
    engine->flushNotes(1);
    const LineOp* first = rule(engine->pages[0]);
    const LineOp* next = rule(engine->pages[1]);
    ASSERT_TRUE(first && next);
    EXPECT_DOUBLE_EQ(first->x2 - first->x1, 0.28 * engine->colW);
    EXPECT_DOUBLE_EQ(next->x2 - next->x1, 0.6 * engine->colW);
    // The notes' text sits in the foot area, below the rule and above the margin.
    for (const DrawOp& op : engine->pages[1].ops)
        if (const auto* text = std::get_if<TextOp>(&op.body)) {
            EXPECT_TRUE(op.fn);
            EXPECT_GT(text->y, next->y1);
            EXPECT_LE(text->y, engine->bottom);
        }
}

TEST_F(NoteText, TextAfterACitingLineMakesRoomForTheNote) {
    // Six lines fit; the second cites a one-line note, which with its gap
    // takes the room of nearly two lines: four lines stay, two go over.
    leaveRoom(6);
    std::vector<Line> text = lines(6);
    text[1] = citing({"one"});
    engine->placeLines(text, 0, PlaceOptions{0, 0, 0, 0, false, false});
    ASSERT_EQ(engine->pages.size(), 2u);
    EXPECT_EQ(engine->notes[0].lines.size(), 1u);
    EXPECT_DOUBLE_EQ(engine->y, engine->top + 2 * engine->lead);
    engine->flushNotes(1);
    const LineOp* separator = rule(engine->pages[0]);
    ASSERT_NE(separator, nullptr);
    for (const DrawOp& op : engine->pages[0].ops)
        if (const auto* drawn = std::get_if<TextOp>(&op.body); drawn && !op.fn)
            EXPECT_LT(drawn->y + 0.22 * engine->lead, separator->y1) << drawn->text;
}

TEST_F(NoteText, WidowAndOrphanControlHoldsWithNotes) {
    // Notes placed with a paragraph shorten the page as it is filled; the
    // split is judged once they are placed, and a split that leaves one line
    // alone is made again with the notes of the lines that stay.
    struct Case {
        int lines, room, cites;
        const char* note;
        int here, next;
        std::size_t notesHere;
    } const CASES[] = {
        {5, 6, 1, "one", 3, 2, 1},   // four lines stay beside the note: the fifth would be a widow
        {4, 2, 1, "two", 0, 4, 0},   // the note can't begin: the first line would stand alone
        {3, 4, 0, "one", 0, 3, 0},   // two lines beside the note, one over: the page runs short
        {4, 4, 0, "one", 2, 2, 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines, room " << c.room << ", line " << c.cites
                                          << " cites " << c.note);
        start();
        leaveRoom(c.room);
        double y0 = engine->y;
        std::vector<Line> text = lines(c.lines);
        text[static_cast<std::size_t>(c.cites)] = citing({c.note});
        engine->placeLines(text, 0);
        EXPECT_EQ(engine->notes[0].lines.size(), c.notesHere);
        if (c.here == 0) {
            EXPECT_EQ(engine->cur().fnCount, 1);
        } else {
            EXPECT_EQ(engine->pages[0].fnCount, 1);
        }
        ASSERT_EQ(engine->pages.size(), 2u);
        EXPECT_NEAR(engine->y, engine->top + c.next * engine->lead, 1e-9);
        std::set<double> baselines;
        for (const DrawOp& op : engine->pages[0].ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && !op.fn && t->y > y0 && t->size == 11)
                baselines.insert(t->y);
        EXPECT_EQ(baselines.size(), static_cast<std::size_t>(c.here));
        ASSERT_FALSE(engine->lineParts.empty());
        for (const LinePart& part : engine->lineParts) EXPECT_NE(part.lines, 1);
    }
}

TEST_F(NoteText, NotesCitedWhileOthersWaitFollowThemWhole) {
    engine->newPage(0);
    engine->fnCarry = {NoteChunk{lines(3, "rest"), true}};
    EXPECT_TRUE(engine->addNotes({"one", "two"}, engine->lead, {"1", "2"}));
    EXPECT_TRUE(engine->notes[0].lines.empty()) << "room here, but the waiting note comes first";
    ASSERT_EQ(engine->fnCarry.size(), 3u);
    EXPECT_EQ(engine->fnCarry[1].lines.size(), 1u);
    EXPECT_EQ(engine->fnCarry[2].lines.size(), 2u);
    EXPECT_FALSE(engine->fnCarry[1].cont);
    EXPECT_FALSE(engine->fnCarry[2].cont);

    engine->newPage(0);
    ASSERT_EQ(engine->notes[1].lines.size(), 6u);
    EXPECT_TRUE(engine->notes[1].beginsWithCont);
    EXPECT_EQ(engine->notes[1].lines[0].words.front().segs.front().t, "rest");
    EXPECT_EQ(engine->notes[1].lines[3].words.front().segs.front().t, "1");
    EXPECT_EQ(engine->notes[1].lines[4].words.front().segs.front().t, "2");
}

TEST_F(NoteText, ALineWhoseNoteCannotBeginGoesToTheNextPage) {
    // Room for one note line: a two-line note refuses, a one-line note fits.
    leaveNoteRoom(1);
    EXPECT_FALSE(engine->addNotes({"two"}, engine->lead, {"1"}));
    EXPECT_TRUE(engine->notes[0].lines.empty());
    EXPECT_EQ(engine->cur().fnCount, 0);
    EXPECT_TRUE(engine->addNotes({"one"}, engine->lead, {"1"}));
    EXPECT_EQ(engine->notes[0].lines.size(), 1u);

    // Placed as text: the citing line moves over with its note.
    start();
    leaveNoteRoom(1);
    std::vector<Line> text = {citing({"two"})};
    engine->placeLines(text, 0, PlaceOptions{0, 0, 0, 0, false, false});
    ASSERT_EQ(engine->pages.size(), 2u);
    EXPECT_TRUE(engine->notes[0].lines.empty());
    EXPECT_EQ(engine->notes[1].lines.size(), 2u);
    EXPECT_DOUBLE_EQ(engine->y, engine->top + engine->lead);

    // At the top of a page a line always stays, however long its note.
    start();
    model["notes"]["huge"] = noteOf(60);
    start();
    engine->newPage(0);
    EXPECT_TRUE(engine->addNotes({"huge"}, engine->lead, {"1"}));
    EXPECT_FALSE(engine->notes[0].lines.empty());
    ASSERT_EQ(engine->fnCarry.size(), 1u);
    EXPECT_EQ(engine->notes[0].lines.size() + engine->fnCarry[0].lines.size(), 60u);
}

TEST_F(NoteText, EveryPageCountsItsOwnSymbols) {
    model["footFormat"] = "*";
    model["notes"]["one"] = "Just one.";
    start();
    engine->newPage(0);
    std::vector<Line> text;
    for (int i = 0; i < 7; ++i) text.push_back(citing({"one"}));
    engine->placeLines(text, 0);
    ASSERT_EQ(engine->pages.size(), 1u);
    EXPECT_EQ(engine->cur().fnCount, 7);
    ASSERT_EQ(engine->notes[0].lines.size(), 7u);
    const char* const EXPECTED[] = {"*", "†", "‡", "§", "‖", "¶", "**"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(engine->notes[0].lines[static_cast<std::size_t>(i)].words.front().segs.front().t, EXPECTED[i]);

    engine->newPage(0);
    engine->placeLines({citing({"one"})}, 0);
    ASSERT_EQ(engine->notes[1].lines.size(), 1u);
    EXPECT_EQ(engine->notes[1].lines.front().words.front().segs.front().t, "*");
}

}  // namespace
}  // namespace orvelle::print
