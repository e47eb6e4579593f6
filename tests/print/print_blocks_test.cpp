// Content blocks on the page: keeping blocks together, scene breaks, tables,
// list numbering, floated pictures, code, QR codes, subheads, chat bubbles
// and the boxes and rules painted under blocks. The faces are DejaVu (the
// test fonts), so positions are checked against their own measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/print/engine.h"
#include "core/print/shaping_faces.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;
using testing::haveTestFonts;
using testing::testFontSource;

// 11 pt on 14 pt on a 6 × 9 in page: the text area runs from 54 to 594 and
// the column is 324 wide.
Json blocksModel() {
    return Json::parse(R"({
        "trim": {"w": 6, "h": 9},
        "margins": {"top": 0.75, "bottom": 0.75, "inside": 0.75, "outside": 0.5},
        "fontSize": 11, "leading": 14,
        "fonts": {"body": "serif", "head": "serif", "drop": "serif", "num": "serif", "sans": "plain"},
        "style": {"align": "justify", "headAlign": "center", "indentSize": 1.3, "paraSpace": 0.7,
                  "afterBreak": "smallcaps", "clarify": true, "quote": "indent", "verse": "italic",
                  "textStyle": {"fill": "color", "corner": "round"}},
        "footFormat": "1", "footRestart": "chapter",
        "elements": [{"id": "a", "type": "chapter", "bodyMatter": true, "blocks": []},
                     {"id": "b", "type": "chapter", "bodyMatter": true, "blocks": []}],
        "notes": {}
    })");
}

// One text operation together with the page it lies on and its place in that page's operation
// list. Tests compare that place with the places of boxes and rules: an operation earlier in the
// list is painted first, so it lies underneath.
struct Text {
    int page = 0;
    std::size_t index = 0;  // position among the page's operations
    TextOp op;
};

// Words enough for `lines` full lines of the column.
std::string prose(int lines, const std::string& word = "word") {
    // Builds `lines * 7` words, each being `word` followed by a digit that cycles 0–9, joined by
    // single spaces. For example, prose(1, "four") gives "four0 four1 … four6". The digits let
    // tests pick out one word, such as "turn0", by exact match.
    std::string out;
    for (int i = 0; i < lines * 7; ++i) out += (i ? " " : "") + word + std::to_string(i % 10);
    return out;
}

// SetUp loads the two families the model names. Each test edits `model` and `res`, then
// start()/lay() build an Engine and lay blocks. The helpers read back what the pages hold. The
// engine is built from the model as it stands at that moment, so any model change must come before
// the first lay; cases that loop call engine.reset() to get a fresh build.
class PrintBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        // Expected positions are worked out from these faces' own measurements, so the tests
        // cannot run without them.
        if (!haveTestFonts()) GTEST_SKIP() << "DejaVu and OpenDyslexic fonts are not installed";
        ASSERT_TRUE(faces.loadFamily("serif"));
        ASSERT_TRUE(faces.loadFamily("plain"));
        // The engine and width() then measure with the same loaded faces, so computed and expected
        // widths agree.
        res.faces = &faces;
    }

    // Returns a reference into the model, so assigning to it replaces that element's block list.
    // It only affects an engine created afterwards.
    Json& blocks(int el = 0) { return model["elements"][static_cast<std::size_t>(el)]["blocks"]; }

    Engine& start() {
        // Replaces any earlier engine with a new one built from the current model and resources,
        // then opens page 0.
        engine = std::make_unique<Engine>(model, res);
        engine->newPage(0);
        return *engine;
    }

    // Lays element `el`, first putting y where `room` body lines still fit
    // (negative: at the top of the page).
    Engine& lay(int room = -1, int el = 0) {
        // An existing engine is kept, so a second lay() call continues on the same pages. This is
        // how lists continue across elements.
        if (!engine) start();
        // For example, room 4 with a 14 pt lead puts y 56 pt above limit(), leaving four body
        // lines before the foot.
        if (room >= 0) engine->y = engine->limit() - room * engine->lead;
        layBlocks(*engine, el);
        return *engine;
    }

    std::vector<Text> texts() const {
        // Gathers text operations page by page in drawing order. It skips any operation whose fn
        // or deco is set, which is why the tests that count note text walk the pages' ops
        // themselves.
        std::vector<Text> out;
        for (std::size_t p = 0; p < engine->pages.size(); ++p) {
            const auto& ops = engine->pages[p].ops;
            for (std::size_t i = 0; i < ops.size(); ++i)
                if (const auto* t = std::get_if<TextOp>(&ops[i].body); t && !ops[i].fn && !ops[i].deco)
                    out.push_back({static_cast<int>(p), i, *t});
        }
        return out;
    }

    // The pages on which some text operation holds `piece` (or is it,
    // when `exact`).
    std::vector<int> pagesOf(const std::string& piece, bool exact = false) const {
        // Pages are visited in order and a page is added only when it differs from the last one
        // added. The result is therefore the ascending list of distinct pages.
        std::vector<int> out;
        for (const Text& t : texts())
            if ((exact ? t.op.text == piece : t.op.text.find(piece) != std::string::npos) &&
                (out.empty() || out.back() != t.page))
                out.push_back(t.page);
        return out;
    }

    // Text operations read back as lines: operations that touch are joined,
    // others separated by a space.
    std::vector<std::pair<double, std::string>> lines(const std::vector<Text>& t) const {
        // Operations whose baselines lie within 0.01 of each other form one line; this assumes the
        // operations of a line are consecutive. A space is inserted only where an operation starts
        // more than 0.01 past the measured end of the previous one. For example, "On" and "my"
        // drawn apart read back as "On my", while touching pieces join without a space.
        std::vector<std::pair<double, std::string>> out;
        // Right edge of the previous operation, taken from its measured width.
        double end = 0;
        for (const Text& x : t) {
            if (out.empty() || std::abs(out.back().first - x.op.y) > 0.01) out.emplace_back(x.op.y, "");
            else if (x.op.x > end + 0.01) out.back().second += " ";
            out.back().second += x.op.text;
            end = x.op.x + width(x.op);
        }
        return out;
    }

    static bool isMark(const std::string& s) {
        // Matches list marks: two or three characters ending in a full stop ("1.", "a.", "12."), a
        // bullet, or an en dash. The words prose() makes are longer than three characters, so they
        // never match.
        return (s.size() >= 2 && s.size() <= 3 && s.back() == '.') || s == "\u2022" || s == "\u2013";
    }

    // Measures the operation's text in its own face and size, using the fixture's faces. It
    // assumes that face was loaded.
    double width(const TextOp& op) const { return faces.find(op.face)->font->measure(op.text, op.size); }

    template <class Op>
    std::vector<std::pair<std::size_t, Op>> opsOf(int page) const {
        std::vector<std::pair<std::size_t, Op>> out;
        const auto& ops = engine->pages[static_cast<std::size_t>(page)].ops;
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (const auto* op = std::get_if<Op>(&ops[i].body)) out.emplace_back(i, *op);
        return out;
    }

    // The page's x. Tests treat it as the left edge of the text column and read it per page.
    double pageX(int page) const { return engine->pages[static_cast<std::size_t>(page)].x; }

    // Each test gets a fresh fixture, so every test starts from the unmodified model and an empty
    // image table.
    Json model = blocksModel();
    FaceSet faces{testFontSource()};
    PrintResources res;
    // Stays null until start(); lay() creates it on first use.
    std::unique_ptr<Engine> engine;
};

// ---- keeping blocks together ----

TEST_F(PrintBlocks, KeptQuoteMovesToTheNextPageUnlessLongerThanAPage) {
    // lay(4) leaves four lines of room. Six kept lines do not fit there, so the quotation moves to
    // page 1. Without keep it starts on page 0 and breaks. Sixty lines exceed a page of 14 pt
    // lines (under 40 in the stated text area), so keep is given up and it starts on page 0.
    struct Case {
        const char* name;
        int lines;        // of quotation
        bool keep;
        int firstPage;    // where the quotation begins
    };
    for (const Case& c : {Case{"kept, would break", 6, true, 1}, Case{"not kept, breaks", 6, false, 0},
                          Case{"kept but longer than a page", 60, true, 0}}) {
        SCOPED_TRACE(c.name);
        engine.reset();
        blocks() = Json::array({{{"type", "quote"},
                                 {"items", {prose(c.lines, "quoted")}},
                                 {"attribution", ""},
                                 {"keep", c.keep}}});
        lay(4);
        std::vector<int> on = pagesOf("quoted");
        ASSERT_FALSE(on.empty());
        EXPECT_EQ(on.front(), c.firstPage);
        // Only the first case is both kept and shorter than 30 lines.
        if (c.keep && c.lines < 30) {
            EXPECT_EQ(on.size(), 1u) << "a kept quotation that fits a page stays whole";
            // The attempt on the first page left nothing behind.
            EXPECT_TRUE(opsOf<TextOp>(0).empty());
        }
        // Only the 60-line case gets here; it has to spread over more than one page.
        if (c.lines > 40) {
            EXPECT_GT(on.size(), 1u);
        }
    }
}

TEST_F(PrintBlocks, KeptLineGroupIsNotStrandedAtTheFootOfAPage) {
    // Aligned lines that keep with the next block fit at the foot, but
    // nothing could follow them there.
    blocks() = Json::array({{{"type", "center"}, {"align", "center"}, {"items", {"The End"}}, {"keepNext", true}}});
    // With two lines of room the centred line would fit, but with keepNext nothing could follow it
    // on that page, so it is expected on page 1. With ten lines of room it stays on page 0.
    lay(2);
    EXPECT_EQ(pagesOf("End"), std::vector<int>{1});
    engine.reset();
    lay(10);
    EXPECT_EQ(pagesOf("End"), std::vector<int>{0}) << "with room below it stays";
}

// Element 0 numbers 1–3. Element 1 continues that count ("cont") and is kept. With two lines of
// room, its three items, each a full line of prose, do not fit, so it is laid again on page 1.
TEST_F(PrintBlocks, KeptContinuedListLaidAgainKeepsItsNumbers) {
    blocks(0) = Json::array({{{"type", "list"}, {"ordered", true}, {"ltype", "1"}, {"items", {"one", "two", "three"}}}});
    blocks(1) = Json::array({{{"type", "list"},
                              {"ordered", true},
                              {"ltype", "1"},
                              {"cont", true},
                              {"keep", true},
                              {"items", {prose(1, "four"), prose(1, "five"), prose(1, "six")}}}});
    lay();
    lay(2, 1);  // the kept list breaks there, so it is laid again on the next page
    std::vector<std::string> marks;
    for (const Text& t : texts())
        if (isMark(t.op.text)) marks.push_back(t.op.text);
    // The second attempt must still print 4–6, with no marks left from the first attempt and no
    // count advanced twice; listRun ends at 6.
    EXPECT_EQ(marks, (std::vector<std::string>{"1.", "2.", "3.", "4.", "5.", "6."}));
    EXPECT_EQ(pagesOf("four"), std::vector<int>{1});
    EXPECT_EQ(engine->listRun, 6);
}

TEST_F(PrintBlocks, KeptBlockWithAFootnoteIsLaidOnceWithItsNote) {
    // The quotation ends with a note reference to n1. Five lines are laid with three lines of
    // room, so the kept quotation would normally move.
    model["notes"] = {{"n1", "The only note."}};
    blocks() = Json::array({{{"type", "quote"},
                             {"items", {prose(5, "quoted") + "<sup class=\"fn\" data-fn=\"n1\">1</sup>"}},
                             {"attribution", ""},
                             {"keep", true}}});
    lay(3);
    // Flushes the notes waiting for the current page so the note text becomes drawing operations
    // before it is counted.
    engine->flushNotes(engine->page);
    ASSERT_FALSE(pagesOf("quoted").empty());
    EXPECT_EQ(pagesOf("quoted").front(), 0) << "a block holding a note is not moved";
    int printed = 0;
    // Note text is skipped by texts(), so the pages are walked directly; the note must appear
    // exactly once.
    for (const Page& page : engine->pages)
        for (const DrawOp& op : page.ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && op.fn && t->text.find("only") != std::string::npos)
                ++printed;
    EXPECT_EQ(printed, 1);
}

// ---- paragraphs ----

TEST_F(PrintBlocks, ParagraphsOnSpecialPagesTakeTheirLook) {
    struct Case {
        const char* special;
        bool attr;
        Json headOwn;
        const char* face;
        double size;
        const char* align;
    };
    const Json none = Json::object();
    for (const Case& c : {Case{"copyright", false, none, "serif-regular", 0.82 * 11, "left"},
                          Case{"dedication", false, none, "serif-italic", 11, "center"},
                          Case{"dedication", false, Json{{"text", "plain"}, {"tsize", "small"}}, "serif-regular",
                               0.9 * 11, "center"},
                          Case{"epigraph", false, none, "serif-italic", 11, "left"},
                          Case{"epigraph", true, none, "serif-regular", 11, "right"},
                          Case{"blurbs", true, none, "serif-regular", 11, "right"},
                          Case{"alsoby", false, none, "serif-regular", 11, "center"}}) {
        SCOPED_TRACE(std::string(c.special) + (c.attr ? " attribution" : ""));
        engine.reset();
        Json& element = model["elements"][0];
        element["special"] = c.special;
        // Special pages in this model are not body matter.
        element["bodyMatter"] = false;
        element["headOwn"] = c.headOwn;
        blocks() = Json::array({{{"type", "p"}, {"html", "Remembered"}, {"attr", c.attr}}});
        lay();
        std::vector<Text> t = texts();
        ASSERT_FALSE(t.empty());
        const TextOp& first = t.front().op;
        EXPECT_EQ(first.face, c.face);
        EXPECT_NEAR(first.size, c.size, 0.01);
        // The left end is the first operation's x and the right end is the last operation's x plus
        // its measured width. Centring is judged from their midpoint.
        double left = first.x, right = t.back().op.x + width(t.back().op);
        // Epigraphs are inset 1.5 × 11 = 16.5 pt on both sides, so a right-aligned epigraph
        // attribution ends at x0 + colW − 16.5.
        double x0 = pageX(0), inset = std::string(c.special) == "epigraph" ? 1.5 * 11 : 0;
        const std::string how = c.align;
        double expected = how == "left" ? x0 + inset : how == "right" ? x0 + engine->colW - inset : x0 + engine->colW / 2;
        double actual = how == "left" ? left : how == "right" ? right : (left + right) / 2;
        EXPECT_NEAR(actual, expected, 0.01);
    }
}

TEST_F(PrintBlocks, BibliographyHangsItsTurnoverLines) {
    // Three lines of prose give 21 words, so more than ten text operations are expected.
    model["elements"][0]["special"] = "bibliography";
    blocks() = Json::array({{{"type", "p"}, {"html", prose(3, "cited")}}});
    lay();
    std::vector<Text> t = texts();
    ASSERT_GT(t.size(), 10u);
    EXPECT_NEAR(t.front().op.x, pageX(0), 0.01) << "the first line starts at the margin";
    double firstBaseline = t.front().op.y;
    // The second line is the first operation whose baseline lies more than 1 pt below the first
    // line's baseline.
    auto second = std::find_if(t.begin(), t.end(), [&](const Text& x) { return x.op.y > firstBaseline + 1; });
    ASSERT_NE(second, t.end());
    // Turnover lines hang 1.5 × 11 = 16.5 pt in from the margin.
    EXPECT_NEAR(second->op.x, pageX(0) + 1.5 * 11, 0.01) << "the rest hang";
}

// ---- scene breaks ----

TEST_F(PrintBlocks, EmptyLineShowsBulletsOnlyWhereSpaceWouldVanish) {
    // Advance is in 14 pt leadings. Mid-page the space is one blank line with nothing drawn. At
    // the top or foot of a body page, with clarify on, three bullets are drawn instead; at the
    // foot they land on page 1. Without clarify at the top the space vanishes (advance 0). Outside
    // the body it is 0.6 × 14 = 8.4 pt.
    struct Case {
        const char* name;
        bool body;
        bool clarify;
        int room;         // -1: at the top
        int bulletsPage;  // -1: none drawn
        double advance;   // in leadings, on the page where it ends
    };
    for (const Case& c : {Case{"in the middle", true, true, 20, -1, 1}, Case{"at the top", true, true, -1, 0, 1},
                          Case{"at the foot", true, true, 1, 1, 1}, Case{"at the top, not clarified", true, false, -1, -1, 0},
                          Case{"outside the body", false, true, -1, -1, 0.6}}) {
        SCOPED_TRACE(c.name);
        engine.reset();
        model["style"]["clarify"] = c.clarify;
        model["elements"][0]["bodyMatter"] = c.body;
        blocks() = Json::array({{{"type", "space"}}});
        start();
        // The position is set before `before` is read, so the advance is measured from where the
        // space begins.
        if (c.room >= 0) engine->y = engine->limit() - c.room * engine->lead;
        // In the foot case the bullets end up on page 1, so the advance is measured from that
        // page's top.
        double before = c.bulletsPage == 1 ? engine->top : engine->y;
        lay();
        std::vector<Text> t = texts();
        if (c.bulletsPage < 0) {
            EXPECT_TRUE(t.empty());
        } else {
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0].page, c.bulletsPage);
            // Three bullets separated by three spaces each, at 0.7 × 11 = 7.7 pt, with the
            // baseline at top + 0.72 × 14 = 10.08, centred on the column.
            EXPECT_EQ(t[0].op.text, "\u2022   \u2022   \u2022");
            EXPECT_NEAR(t[0].op.size, 0.7 * 11, 1e-9);
            EXPECT_NEAR(t[0].op.y, engine->top + 0.72 * 14, 1e-9);
            EXPECT_NEAR(t[0].op.x + width(t[0].op) / 2, pageX(t[0].page) + engine->colW / 2, 0.01);
        }
        EXPECT_NEAR(engine->y - before, c.advance * 14, 1e-9);
    }
}

TEST_F(PrintBlocks, OrnamentalBreakCentresItsPictureInItsBox) {
    // The test expects the drawn width to be three times the height for this picture.
    res.images["ornament"] = Picture{"png", "image/png", 3};
    // Break geometry in leadings: 1 line of space around, a picture 0.8 lines high, inside a box
    // 1.2 lines high.
    model["style"]["breakLines"] = {{"around", 1}, {"img", 0.8}, {"box", 1.2}};
    blocks() = Json::array({{{"type", "p"}, {"html", "Before."}}, {{"type", "break"}}, {{"type", "p"}, {"html", "After."}}});
    lay();
    auto images = opsOf<ImageOp>(0);
    ASSERT_EQ(images.size(), 1u);
    const ImageOp& img = images[0].second;
    // 0.8 × 14 = 11.2 pt high, hence 33.6 pt wide.
    EXPECT_NEAR(img.h, 0.8 * 14, 1e-9);
    EXPECT_NEAR(img.w, 3 * img.h, 1e-9);
    EXPECT_NEAR(img.x + img.w / 2, pageX(0) + engine->colW / 2, 1e-9);
    std::vector<Text> t = texts();
    double afterBaseline = t.back().op.y, beforeBaseline = t.front().op.y;
    // The line top is the baseline minus 0.78 × 14. For example, a first baseline of 64.92 gives a
    // line top of 54, a break top of 54 + 14 + 14 = 82, and a picture centre of 82 + 0.6 × 14 =
    // 90.4.
    double breakTop = beforeBaseline - 0.78 * 14 + 14 + 1 * 14;  // the line, then the space around
    EXPECT_NEAR(img.y + img.h / 2, breakTop + 1.2 * 14 / 2, 1e-6);
    // The text after it goes back to the baseline grid: the next whole line
    // below the break's 3.2 lines.
    EXPECT_NEAR(afterBaseline - beforeBaseline, 14 + 4 * 14, 1e-6);
}

// ---- subheads ----

TEST_F(PrintBlocks, CapitalSubheadKeepsItsItalicSpan) {
    // Level-1 subheads are set in capitals. The em span must stay italic and the &amp; entity must
    // be decoded to "&" rather than upper-cased as entity text.
    model["style"]["subhead"] = {{"1", {{"case", "upper"}}}};
    blocks() = Json::array({{{"type", "subhead"}, {"level", 1}, {"html", "cold <em>open</em> &amp; more"}}});
    lay();
    std::string regular, italic;
    // Pieces are concatenated without spaces, which gives "COLD" + "&" + "MORE".
    for (const Text& t : texts()) (t.op.face == "serif-italic" ? italic : regular) += t.op.text;
    EXPECT_EQ(italic, "OPEN");
    EXPECT_EQ(regular, "COLD&MORE") << "the entity is read, not upper-cased";
}

TEST_F(PrintBlocks, SubheadLooksByLevelAndAccessibleStyle) {
    struct Case {
        int level;
        bool accessible;
        const char* face;
        const char* align;
    };
    // With no subhead style: level 2 is expected italic and centred, level 3 regular and left.
    // With the accessible style, level 1 is bold and left.
    for (const Case& c : {Case{2, false, "serif-italic", "center"}, Case{3, false, "serif-regular", "left"},
                          Case{1, true, "serif-bold", "left"}}) {
        SCOPED_TRACE(c.level);
        engine.reset();
        // Earlier tests in this fixture never set the key; erasing it makes sure the defaults for
        // each level apply.
        model["style"].erase("subhead");
        model["style"]["accessible"] = c.accessible;
        blocks() = Json::array({{{"type", "subhead"}, {"level", c.level}, {"html", "Heading"}}});
        lay();
        std::vector<Text> t = texts();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front().op.face, c.face);
        if (std::string(c.align) == "left") {
            EXPECT_NEAR(t.front().op.x, pageX(0), 0.01);
        } else {
            // Centring is checked loosely: the heading must start more than 50 pt right of the
            // margin.
            EXPECT_GT(t.front().op.x, pageX(0) + 50);
        }
    }
}

// ---- tables ----

TEST_F(PrintBlocks, TableRepeatsItsHeaderRowOnEachNewPage) {
    // A header row plus 50 body rows, more than one page holds.
    Json rows = Json::array({{"Name", "Place"}});
    for (int i = 0; i < 50; ++i) rows.push_back({"row" + std::to_string(i), "somewhere"});
    blocks() = Json::array({{{"type", "table"}, {"header", true}, {"rows", rows}}});
    lay();
    ASSERT_GE(engine->pages.size(), 2u);
    for (std::size_t p = 0; p < engine->pages.size(); ++p) {
        SCOPED_TRACE(p);
        std::vector<Text> onPage;
        for (const Text& t : texts())
            if (t.page == static_cast<int>(p)) onPage.push_back(t);
        ASSERT_FALSE(onPage.empty());
        EXPECT_EQ(onPage.front().op.text, "Name");
        EXPECT_EQ(onPage.front().op.face, "serif-bold");
        auto fills = opsOf<RRectOp>(static_cast<int>(p));
        // Only the header row is filled, with grey 0.92, so each page carries exactly one filled
        // box.
        ASSERT_EQ(fills.size(), 1u) << "one grey header row per page";
        EXPECT_NEAR(fills[0].second.fill.grey, 0.92, 1e-9);
    }
    // Every row is there once.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(pagesOf("row" + std::to_string(i), true).size(), 1u) << i;
    // The last row lands on the last page.
    EXPECT_EQ(pagesOf("row49", true), std::vector<int>{static_cast<int>(engine->pages.size()) - 1});
}

TEST_F(PrintBlocks, TableRowTakesItsFootnotesToThePageItLandsOn) {
    model["notes"] = {{"n1", "Measured by weight."}};
    const Json rows = Json::array({{"Bread", "Flour"}, {"Rye<sup class=\"fn\" data-fn=\"n1\">1</sup>", "500 g"}});
    struct Case {
        const char* name;
        double room;  // below the header row, in points
        int rowPage;
    };
    // The body row is about 20 pt tall: with 22 pt left it fits, but its
    // note does not.
    for (const Case& c : {Case{"room for row and note", 200, 0}, Case{"room for the row only", 22, 1}}) {
        SCOPED_TRACE(c.name);
        engine.reset();
        blocks() = Json::array({{{"type", "table"}, {"header", true}, {"rows", rows}}});
        start();
        // The header row height is 0.86 × 14 + 2 × 0.42 × 0.86 × 11 = 12.04 + 7.9464 = 19.9864 pt.
        const double headerRow = 0.86 * 14 + 2 * 0.42 * 0.86 * 11;
        // The position is set so that `room` points remain after the header row and a half-line
        // gap of 7 pt. With 22 pt left, the 20 pt body row fits but its note does not, so the row
        // goes to page 1.
        engine->y = engine->limit() - c.room - headerRow - 0.5 * 14;
        lay();
        engine->flushNotes(engine->page);
        EXPECT_EQ(pagesOf("Rye", true), std::vector<int>{c.rowPage});
        // The header row is drawn on page 0 too when the row moves, so only the last page holding
        // "Bread" is checked.
        EXPECT_EQ(pagesOf("Bread", true).back(), c.rowPage) << "the header row heads the row's page";
        int printed = 0, notePage = -1;
        for (std::size_t p = 0; p < engine->pages.size(); ++p)
            for (const DrawOp& op : engine->pages[p].ops)
                if (const auto* t = std::get_if<TextOp>(&op.body); t && op.fn && t->text.find("Measured") != std::string::npos) {
                    ++printed;
                    notePage = static_cast<int>(p);
                }
        EXPECT_EQ(printed, 1);
        EXPECT_EQ(notePage, c.rowPage);
    }
}

TEST_F(PrintBlocks, TableColumnsShareTheColumnByTheirText) {
    struct Case {
        const char* name;
        Json rows;
    };
    // One row of two one-letter cells shares the spare width. In the wide case a long second cell
    // is squeezed against a one-word first cell.
    Json narrow = Json::array({{"a", "b"}});
    Json wide = Json::array({{"x", prose(3, "long")}});
    for (const Case& c : {Case{"spare width shared", narrow}, Case{"long text squeezed", wide}}) {
        SCOPED_TRACE(c.name);
        engine.reset();
        blocks() = Json::array({{{"type", "table"}, {"rows", c.rows}}});
        lay();
        std::vector<double> xs;
        for (const auto& [i, line] : opsOf<LineOp>(0))
            if (line.x1 == line.x2) xs.push_back(line.x1 - pageX(0));
        ASSERT_EQ(xs.size(), 3u);
        EXPECT_NEAR(xs[0], 0, 1e-9);
        EXPECT_NEAR(xs[2], engine->colW, 1e-6) << "the table spans the column";
        double first = xs[1] - xs[0], second = xs[2] - xs[1];
        if (std::string(c.name) == "spare width shared") {
            EXPECT_NEAR(first, second, 0.5);
        } else {
            EXPECT_LT(first, second);
            // The short column still holds its word and its pads.
            EXPECT_GE(first, width(texts().front().op) + 2 * 0.42 * 0.86 * 11 - 1e-6);
            EXPECT_GT(pagesOf("long").size(), 0u);
        }
    }
}

// ---- lists ----

TEST_F(PrintBlocks, ListNumbersContinueAcrossBlocksAndElements) {
    // Element 0 gives 1–3. In element 1: a bullet list with a dash sub-list; then a paragraph;
    // then a continued list giving 4, with a lettered sub-list a–b under its first item, then 5;
    // then a list without cont restarting at 1; then a lettered list with cont continuing that
    // count, so its first item is "B.".
    blocks(0) = Json::array({{{"type", "list"}, {"ordered", true}, {"ltype", "1"}, {"items", {"one", "two", "three"}}}});
    blocks(1) = Json::array({
        {{"type", "list"},
         {"ordered", false},
         {"ltype", "bullet"},
         {"items", {"dot"}},
         {"subs", {{"0", {{"ordered", false}, {"ltype", "bullet"}, {"items", {"dash"}}}}}}},
        {{"type", "p"}, {"html", "Between the lists."}},
        {{"type", "list"},
         {"ordered", true},
         {"ltype", "1"},
         {"cont", true},
         {"items", {"four", "five"}},
         {"subs", {{"0", {{"ordered", true}, {"ltype", "a"}, {"items", {"nested", "again"}}}}}}},
        {{"type", "list"}, {"ordered", true}, {"ltype", "1"}, {"items", {"restart"}}},
        {{"type", "list"}, {"ordered", true}, {"ltype", "A"}, {"cont", true}, {"items", {"letter"}}},
    });
    lay();
    // The second element is laid on the same engine, so numbering carries over between elements.
    lay(-1, 1);
    std::vector<std::string> marks;
    for (const Text& t : texts())
        if (isMark(t.op.text)) marks.push_back(t.op.text);
    EXPECT_EQ(marks, (std::vector<std::string>{"1.", "2.", "3.", "\u2022", "\u2013", "4.", "a.", "b.", "5.", "1.",
                                               "B."}));
    // A mark ends half the body size before its item's text, on its baseline.
    std::vector<Text> t = texts();
    // For the "four" item, its "4." mark shares the baseline and ends 0.5 × 11 = 5.5 pt before the
    // text. The text starts 1.6 × 11 = 17.6 pt in, so the mark ends 12.1 pt past the margin.
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].op.text == "four") {
            auto mark = std::find_if(t.begin(), t.end(), [](const Text& x) { return x.op.text == "4."; });
            ASSERT_NE(mark, t.end());
            EXPECT_NEAR(mark->op.y, t[i].op.y, 1e-9);
            EXPECT_NEAR(mark->op.x + width(mark->op), t[i].op.x - 0.5 * 11, 1e-6);
            EXPECT_NEAR(t[i].op.x, pageX(0) + 1.6 * 11, 1e-6);
        }
}

// ---- pictures ----

TEST_F(PrintBlocks, FloatedPictureNarrowsTheParagraphsBesideIt) {
    // A picture floated left, then a short paragraph, a centred line and a long paragraph, to see
    // which blocks wrap beside it.
    res.images["pic"] = Picture{"png", "image/png", 1.5};
    blocks() = Json::array({{{"type", "image"}, {"src", "pic"}, {"size", 2}, {"flow", "left"}, {"caption", nullptr}},
                            {{"type", "p"}, {"html", prose(2, "beside")}},
                            {{"type", "center"}, {"align", "center"}, {"items", {"Centred"}}},
                            {{"type", "p"}, {"html", prose(12, "later")}}});
    lay();
    auto images = opsOf<ImageOp>(0);
    ASSERT_EQ(images.size(), 1u);
    const ImageOp& img = images[0].second;
    EXPECT_NEAR(img.x, pageX(0), 1e-9);
    // The floated picture takes 45% of the column width.
    EXPECT_NEAR(img.w, 0.45 * engine->colW, 1e-9);
    EXPECT_NEAR(img.y, engine->top, 1e-9) << "the text starts level with the picture";
    // Text beside the picture starts after the picture width plus a 0.9 × 11 = 9.9 pt gap.
    const double wrapW = img.w + 0.9 * 11;
    const double pictureBottom = img.y + img.h;
    bool narrowed = false, full = false;
    for (const Text& t : texts()) {
        if (t.op.text.find("Centred") != std::string::npos) {
            EXPECT_GT(t.op.y - 0.78 * 14, pictureBottom) << "a block that is not a paragraph starts below it";
            continue;
        }
        // A line's top is taken as its baseline minus 0.78 × 14 = 10.92 pt. Any line whose top is
        // above the picture's bottom counts as beside it.
        double lineTop = t.op.y - 0.78 * 14;
        if (lineTop < pictureBottom) {
            EXPECT_GE(t.op.x, pageX(0) + wrapW - 0.01) << t.op.text;
            narrowed = true;
        } else if (t.op.x < pageX(0) + 1) {
            full = true;
        }
    }
    EXPECT_TRUE(narrowed);
    EXPECT_TRUE(full) << "below the picture lines run the whole width again";
}

TEST_F(PrintBlocks, QrCodePrintsSquareWithItsShortAddress) {
    res.images["qr"] = Picture{"png", "image/png", 1};
    struct Case {
        Json caption;
        const char* line;
    };
    for (const Case& c : {Case{nullptr, "example.com/path"}, Case{"Visit us", "Visit us \u00B7 example.com/path"}}) {
        SCOPED_TRACE(c.line);
        engine.reset();
        blocks() = Json::array({{{"type", "image"},
                                 {"src", "qr"},
                                 {"kind", "qr"},
                                 {"size", 1},
                                 {"qr", "https://www.example.com/path/"},
                                 {"caption", c.caption}}});
        lay();
        auto images = opsOf<ImageOp>(0);
        ASSERT_EQ(images.size(), 1u);
        const ImageOp& img = images[0].second;
        EXPECT_NEAR(img.w, img.h, 1e-9);
        // Width and height must match, and the code must be at least 62 pt across.
        EXPECT_GE(img.w, 62);
        for (const Text& t : texts()) {
            EXPECT_EQ(t.op.face, "plain-regular");
            // Caption text is set in the plain face at 0.72 × 11 = 7.92 pt, below the picture.
            EXPECT_NEAR(t.op.size, 0.72 * 11, 1e-9);
            EXPECT_GT(t.op.y, img.y + img.h);
        }
        auto read = lines(texts());
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].second, c.line);
    }
}

TEST_F(PrintBlocks, PicturesTakeTheirFrameShapeAndPlace) {
    res.images["photo"] = Picture{"png", "image/png", 2};
    struct Case {
        const char* name;
        Json block;
        Json style;
        std::size_t lines;  // frame rules
        bool clipped;
    };
    // The same photo block is laid as a plain photo, a portrait and a figure, with a different
    // frame style each time.
    Json photo = {{"type", "image"}, {"src", "photo"}, {"size", 3}, {"caption", nullptr}};
    Json portrait = photo;
    portrait["kind"] = "portrait";
    Json figure = photo;
    figure["kind"] = "figure";
    // Expected counts of line operations: 8 for a double frame on a photo, 2 for the rules style,
    // 4 for a figure under the same double setting, and none for a round portrait, which is
    // clipped instead.
    for (const Case& c :
         {Case{"photo, double frame", photo, {{"photo", "double"}}, 8, false},
          Case{"photo, rules", photo, {{"photoFrame", {{"rule", 0.5}, {"gap", 4}, {"rules", true}}}}, 2, false},
          Case{"figure", figure, {{"photo", "double"}}, 4, false},
          Case{"round portrait", portrait, {{"portrait", "circle"}}, 0, true}}) {
        SCOPED_TRACE(c.name);
        engine.reset();
        // Copies each of the case's style keys into the model; they are erased again at the end of
        // the iteration so the next case starts without them.
        for (auto& [k, v] : c.style.items()) model["style"][k] = v;
        blocks() = Json::array({c.block});
        // Thirty lines of room keep the picture on page 0.
        lay(30);
        auto images = opsOf<ImageOp>(0);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(opsOf<LineOp>(0).size(), c.lines);
        const ImageOp& img = images[0].second;
        EXPECT_EQ(img.clip.has_value(), c.clipped);
        if (c.clipped) {
            EXPECT_NEAR(img.clip->w, img.clip->h, 1e-9) << "a circle's box is square";
            EXPECT_NEAR(img.clip->r, img.clip->w / 2, 1e-9);
            // The picture must be at least as wide as the circle it is clipped to.
            EXPECT_GE(img.w, img.clip->w - 1e-9);  // the picture covers it
        } else {
            EXPECT_NEAR(img.x + img.w / 2, pageX(0) + engine->colW / 2, 1e-9);
            EXPECT_NEAR(img.w / img.h, 2, 1e-9);
        }
        model["style"].erase("photo");
        model["style"].erase("photoFrame");
        model["style"].erase("portrait");
    }
}

TEST_F(PrintBlocks, CaptionsFollowTheCaptionStyle) {
    res.images["photo"] = Picture{"png", "image/png", 2};
    struct Case {
        const char* caption;  // the style's caption setting
        const char* flow;
        const char* face;
        double size;
        bool rule;
        double slack;  // letter spacing after the last capital counts in the width
    };
    // Captions are checked in three styles: italic at 0.85 × 11 = 9.35 pt; italic again with a
    // rule; and plain capitals at 0.72 × 0.82 × 11 = 6.4944 pt. The sans-caps case gets 0.3 pt of
    // slack because letter spacing after the last capital counts in the measured width. The last
    // case floats the picture right.
    for (const Case& c : {Case{"italic", "", "serif-italic", 0.85 * 11, false, 0.01},
                          Case{"rule", "", "serif-italic", 0.85 * 11, true, 0.01},
                          Case{"sans-caps", "", "plain-regular", 0.72 * 0.82 * 11, false, 0.3},
                          Case{"italic", "right", "serif-italic", 0.85 * 11, false, 0.01}}) {
        SCOPED_TRACE(std::string(c.caption) + " " + c.flow);
        engine.reset();
        model["style"]["caption"] = c.caption;
        blocks() = Json::array(
            {{{"type", "image"}, {"src", "photo"}, {"size", 2}, {"flow", c.flow}, {"caption", "Harbour at dawn"}}});
        lay();
        const ImageOp img = opsOf<ImageOp>(0).at(0).second;
        auto rules = opsOf<LineOp>(0);
        // Only the rule style draws a line, and it spans the picture's width exactly.
        ASSERT_EQ(rules.size(), c.rule ? 1u : 0u);
        if (c.rule) {
            EXPECT_NEAR(rules[0].second.x1, img.x, 1e-9);
            EXPECT_NEAR(rules[0].second.x2, img.x + img.w, 1e-9) << "the rule spans the picture";
        }
        std::vector<Text> t = texts();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front().op.face, c.face);
        EXPECT_NEAR(t.front().op.size, c.size, 1e-6);
        double left = t.front().op.x, right = t.back().op.x + width(t.back().op);
        // Centred under the picture, even when it floats at the side.
        EXPECT_NEAR((left + right) / 2, img.x + img.w / 2, c.slack);
        EXPECT_GT(t.front().op.y, img.y + img.h);
    }
}

TEST_F(PrintBlocks, PictureOnAPageOfItsOwnAndMissingPictures) {
    // "gone" has no entry in res.images, so that block draws nothing. The page-of-its-own picture
    // goes to page 1 between the two paragraphs, giving three pages.
    res.images["photo"] = Picture{"png", "image/png", 0.5};
    blocks() = Json::array({{{"type", "p"}, {"html", "Before."}},
                            {{"type", "image"}, {"src", "gone"}, {"size", 4}},
                            {{"type", "image"}, {"src", "photo"}, {"size", 4}, {"page", true}},
                            {{"type", "p"}, {"html", "After."}}});
    lay();
    ASSERT_EQ(engine->pages.size(), 3u);
    auto images = opsOf<ImageOp>(1);
    ASSERT_EQ(images.size(), 1u) << "the missing picture is skipped";
    EXPECT_TRUE(opsOf<TextOp>(1).empty());
    const ImageOp& img = images[0].second;
    // The picture's height may be at most 85% of the text area's height.
    EXPECT_LE(img.h, (engine->limit() - engine->top) * 0.85 + 1e-9);
    // The space below subtracts a 0.4 × 14 = 5.6 pt gap after the picture. Centring means the
    // space above the picture equals the space below it.
    double above = img.y - engine->top, below = engine->limit() - (img.y + img.h + 0.4 * 14);
    EXPECT_NEAR(above, below, 1e-6) << "centred in the text area";
    EXPECT_EQ(pagesOf("After"), std::vector<int>{2});
}

// ---- code, callouts, quotations, notes ----

TEST_F(PrintBlocks, CodeKeepsItsSpacingAndCutsLongTokensWithoutHyphens) {
    std::string token(150, 'x');
    // The code contains a tab, a doubled space, a blank line, a leading space and a 150-character
    // token too long for one line.
    blocks() = Json::array({{{"type", "code"}, {"text", "def f():\n\tif  x:\n\n y = 1\n" + token}}});
    lay();
    std::vector<Text> t = texts();
    // Code is set at 0.8 × 11 = 8.8 pt throughout.
    for (const Text& x : t) EXPECT_NEAR(x.op.size, 0.8 * 11, 1e-9);
    auto lines = this->lines(t);
    const std::string nb = "\u00A0";
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].second, "def f():");
    // The tab reads back as four no-break spaces and the doubled space as two. Single spaces
    // between words read back as ordinary gaps.
    EXPECT_EQ(lines[1].second, nb + nb + nb + nb + "if" + nb + nb + "x:");
    EXPECT_EQ(lines[2].second, nb) << "a blank line is kept";
    EXPECT_EQ(lines[3].second, nb + "y = 1");
    std::string rejoined;
    // The token's pieces end without hyphens and join back into the token exactly.
    for (std::size_t i = 4; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].second.back(), '-');
        rejoined += lines[i].second;
    }
    EXPECT_EQ(rejoined, token);
    // Consecutive code lines are 0.8 × 14 = 11.2 pt apart.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NEAR(lines[i].first - lines[i - 1].first, 0.8 * 14, 1e-9);
    // The grey box lies under the text and around it.
    auto boxes = opsOf<RRectOp>(0);
    ASSERT_EQ(boxes.size(), 1u);
    // A lower index than the first text operation means the grey box is painted first, underneath
    // the text.
    EXPECT_LT(boxes[0].first, t.front().index);
    EXPECT_NEAR(boxes[0].second.fill.grey, 0.95, 1e-9);
    // The box's top must be more than one code size (8.8 pt) above the first baseline, and its
    // bottom below the last baseline.
    EXPECT_LT(boxes[0].second.y, lines.front().first - 0.8 * 11);
    EXPECT_GT(boxes[0].second.y + boxes[0].second.h, lines.back().first);
}

TEST_F(PrintBlocks, BoxesAndRulesFollowABlockOntoEveryPage) {
    struct Case {
        const char* name;
        Json block;
        const char* look;
    };
    // Each block holds 40 lines of prose and is laid with ten lines of room, so it runs onto at
    // least one more page.
    Json callout = {{"type", "callout"}, {"kind", "tip"}, {"title", "Heads up"}, {"items", {prose(40, "called")}}};
    Json quote = {{"type", "quote"}, {"items", {prose(40, "called")}}, {"attribution", "Someone"}};
    Json note = {{"type", "note"}, {"variant", 1}, {"items", {prose(40, "called")}}, {"aligns", {""}}};
    for (const Case& c : {Case{"callout", callout, ""}, Case{"quote with a rule", quote, "rule"},
                          Case{"boxed note", note, ""}}) {
        SCOPED_TRACE(c.name);
        engine.reset();
        // Only the quote case uses the rule look; the others keep the model's "indent".
        model["style"]["quote"] = std::string(c.look).empty() ? "indent" : c.look;
        blocks() = Json::array({c.block});
        lay(10);
        ASSERT_GE(engine->pages.size(), 2u);
        for (std::size_t p = 0; p < engine->pages.size(); ++p) {
            SCOPED_TRACE(p);
            std::vector<Text> onPage;
            for (const Text& t : texts())
                if (t.page == static_cast<int>(p)) onPage.push_back(t);
            ASSERT_FALSE(onPage.empty());
            std::size_t under = 0;
            double top = 1e9, bottom = -1e9;
            // Every box and rule on the page must be painted before its first text. The span they
            // cover is collected to compare with the text.
            for (const auto& [i, box] : opsOf<RRectOp>(static_cast<int>(p))) {
                EXPECT_LT(i, onPage.front().index);
                under++;
                top = std::min(top, box.y);
                bottom = std::max(bottom, box.y + box.h);
            }
            for (const auto& [i, line] : opsOf<LineOp>(static_cast<int>(p))) {
                EXPECT_LT(i, onPage.front().index);
                // Rules are expected to start 0.8 × 11 = 8.8 pt in from the margin.
                EXPECT_NEAR(line.x1, pageX(static_cast<int>(p)) + 0.8 * 11, 1e-9);
                under++;
                top = std::min(top, line.y1);
                bottom = std::max(bottom, line.y2);
            }
            // A callout draws a box and a bar on each page; the other blocks draw one item per
            // page.
            EXPECT_EQ(under, std::string(c.name) == "callout" ? 2u : 1u) << "box (and bar) on each page";
            // The decoration's top lies more than 5.5 pt above the first baseline on the page, and
            // its bottom lies below the last baseline but no lower than the engine's bottom.
            EXPECT_LT(top, onPage.front().op.y - 0.5 * 11);
            EXPECT_GT(bottom, onPage.back().op.y);
            EXPECT_LE(bottom, engine->bottom + 1e-9);
        }
    }
}

TEST_F(PrintBlocks, CalloutBarTakesItsKindColourOnlyInColourPrinting) {
    for (bool colour : {false, true}) {
        engine.reset();
        // The same warning callout is laid with colour printing off and then on.
        model["colorImages"] = colour;
        blocks() = Json::array({{{"type", "callout"}, {"kind", "warning"}, {"title", ""}, {"items", {"Careful."}}}});
        lay();
        auto boxes = opsOf<RRectOp>(0);
        ASSERT_EQ(boxes.size(), 2u);
        // The second filled box is the bar: 3 pt wide, 1.5 pt in from the margin.
        const RRectOp& bar = boxes[1].second;
        EXPECT_NEAR(bar.w, 3, 1e-9);
        EXPECT_NEAR(bar.x, pageX(0) + 1.5, 1e-9);
        if (colour) {
            ASSERT_EQ(bar.fill.kind, Colour::Kind::Rgb);
            // In colour the bar is an RGB fill whose red part is 0xb4 / 255 ≈ 0.706; otherwise it
            // is black.
            EXPECT_NEAR(bar.fill.r, 0xb4 / 255.0, 1e-3);
        } else {
            EXPECT_EQ(bar.fill.kind, Colour::Kind::Black);
        }
    }
}

TEST_F(PrintBlocks, VerseLinesIndentByTheirEmSpaces) {
    model["style"]["verse"] = "roman";
    // Items test entity em spaces, a literal em space, breaks inside an italic span followed by a
    // closing break, and a line long enough to turn over.
    blocks() = Json::array({{{"type", "verse"},
                             {"items",
                              {"First line", "&emsp;&emsp;Second line", "\u2003Third line",
                               "<em>Sea line<br/>&emsp;Wave line</em><br/>", prose(2, "turn")}},
                             {"attribution", "Poet"}}});
    lay();
    std::vector<Text> t = texts();
    auto find = [&](const std::string& word) {
        return std::find_if(t.begin(), t.end(), [&](const Text& x) { return x.op.text == word; });
    };
    // A missing word gives −1, so the check fails instead of reading past the end.
    auto at = [&](const std::string& word) { return find(word) == t.end() ? -1.0 : find(word)->op.x - pageX(0); };
    // Verse lines start 3.2 × 11 = 35.2 pt in. Each em space adds 0.75 × 11 = 8.25 pt, so "Second"
    // is at 51.7 and "Third" at 43.45.
    EXPECT_NEAR(at("First"), 3.2 * 11, 1e-6);
    EXPECT_NEAR(at("Second"), 3.2 * 11 + 2 * 0.75 * 11, 1e-6);
    EXPECT_NEAR(at("Third"), 3.2 * 11 + 0.75 * 11, 1e-6);
    EXPECT_EQ(t.front().op.face, "serif-regular");
    // Lines after a break start at the inset like any verse line, keep the
    // italic they were in, and only a turnover hangs.
    EXPECT_NEAR(at("Sea"), 3.2 * 11, 1e-6);
    EXPECT_NEAR(at("Wave"), 3.2 * 11 + 0.75 * 11, 1e-6);
    EXPECT_EQ(find("Wave")->op.face, "serif-italic");
    // "turn0" sits exactly one leading below "Wave", so the trailing break adds no empty line.
    EXPECT_NEAR(find("turn0")->op.y - find("Wave")->op.y, 14, 1e-6) << "no empty line for the closing break";
    auto turnover = std::find_if(t.begin(), t.end(), [&](const Text& x) { return x.op.y > find("turn0")->op.y + 1; });
    ASSERT_NE(turnover, t.end());
    // A turnover hangs a further 1.5 × 11 = 16.5 pt, at 51.7 pt from the margin.
    EXPECT_NEAR(turnover->op.x - pageX(0), 3.2 * 11 + 1.5 * 11, 1e-6);
    // The attribution, after a dash, ends at the right inset.
    auto read = lines(t);
    // The attribution is upper-cased after an em dash. It ends 1.6 × 11 = 17.6 pt short of the
    // column's right edge.
    EXPECT_EQ(read.back().second, "\u2014 POET");
    EXPECT_NEAR(t.back().op.x + width(t.back().op), pageX(0) + engine->colW - 1.6 * 11, 1e-6);
}

// ---- chat messages ----

TEST_F(PrintBlocks, ChatBubblesSitOnTheirSides) {
    // Own messages carry white text, and contact names use the plain setting.
    model["style"]["textStyle"] = {{"fill", "color"}, {"corner", "round"}, {"meText", "#ffffff"}, {"names", "plain"}};
    blocks() = Json::array({{{"type", "texts"},
                             {"items",
                              {{{"kind", "contact"}, {"html", "Sam:"}},
                               {{"kind", "me"}, {"html", "On my way"}},
                               {{"kind", "them"}, {"html", "See you"}},
                               {{"kind", "time"}, {"html", "9:41 &amp; later"}}}}}});
    lay();
    auto bubbles = opsOf<RRectOp>(0);
    // Only the two messages get bubbles; the contact name and the time do not.
    ASSERT_EQ(bubbles.size(), 2u);
    // The bubble inset is 13.2 pt. Small text is 0.82 × 11 = 9.02 pt, so the corner radius is
    // capped at 0.9 × 9.02 = 8.118 pt or half the bubble height, whichever is smaller.
    const double inset = 1.2 * 11, s = 0.82 * 11;
    const RRectOp& mine = bubbles[0].second;
    const RRectOp& theirs = bubbles[1].second;
    EXPECT_NEAR(mine.x + mine.w, pageX(0) + engine->colW - inset, 1e-9);
    EXPECT_NEAR(theirs.x, pageX(0) + inset, 1e-9);
    // Own bubbles print at grey 0.35 under white (grey 1) text; other bubbles print at grey 0.9.
    EXPECT_NEAR(mine.fill.grey, 0.35, 1e-9) << "own messages with white text print dark";
    EXPECT_NEAR(theirs.fill.grey, 0.9, 1e-9);
    EXPECT_NEAR(mine.r, std::min(0.9 * s, mine.h / 2), 1e-9);
    std::vector<Text> t = texts();
    auto find = [&](const std::string& word) {
        return *std::find_if(t.begin(), t.end(), [&](const Text& x) { return x.op.text == word; });
    };
    EXPECT_EQ(find("On").op.colour.kind, Colour::Kind::Grey);
    EXPECT_NEAR(find("On").op.colour.grey, 1, 1e-9);
    EXPECT_GT(find("On").op.x, mine.x);
    // The contact name sits on the side of the next message (own: right),
    // as written; the time is centred with its entity read.
    const Text& name = find("Sam");
    // The contact name's right edge lies 0.6 × 9.02 = 5.412 pt inside the own bubble's right edge.
    EXPECT_NEAR(name.op.x + width(name.op), pageX(0) + engine->colW - inset - 0.6 * s, 1e-6);
    // The time is matched as one operation with its entity already decoded, and it is centred on
    // the column.
    const Text& time = find("9:41 & later");
    EXPECT_NEAR(time.op.x + width(time.op) / 2, pageX(0) + engine->colW / 2, 1e-6);
}

TEST_F(PrintBlocks, ChatMessageFootnotePrintsWithItsBubble) {
    model["notes"] = {{"n1", "Sent at dawn."}};
    // A single message from the other side carries a reference to note n1.
    blocks() = Json::array(
        {{{"type", "texts"},
          {"items", {{{"kind", "them"}, {"html", "Hello<sup class=\"fn\" data-fn=\"n1\">1</sup>"}}}}}});
    // Three lines of room are left, and the notes are flushed before counting.
    lay(3);
    engine->flushNotes(engine->page);
    int printed = 0, notePage = -1;
    for (std::size_t p = 0; p < engine->pages.size(); ++p)
        for (const DrawOp& op : engine->pages[p].ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && op.fn && t->text.find("Sent") != std::string::npos) {
                ++printed;
                notePage = static_cast<int>(p);
            }
    EXPECT_EQ(printed, 1);
    // The note must print once, on the same page as the message that refers to it.
    EXPECT_EQ(pagesOf("Hello"), std::vector<int>{notePage});
}

}  // namespace
}  // namespace orvelle::print
