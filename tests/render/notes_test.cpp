/*
 * Checks the note helpers. It covers markers for each numbering format, Roman numerals, how a
 * book's note formats and restart rules are read, how setNoteFormat keeps the two note kinds
 * apart, how noteIndex numbers anchors across elements, how note HTML is flattened, and when an
 * endnotes page is wanted. Each test builds a book as JSON, calls one helper and compares its
 * result; the NoteIndexTest fixture rebuilds its shared book in SetUp before each of its tests.
 */
#include "core/render/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::render {
namespace {

using json::Json;

// Which element types carry numbered content; the book model's type table
// gives this in the product, the test names the kinds it uses.
bool isText(const Json& element) {
    // An element without a type reads as the empty string here and so counts as not text.
    const std::string type = element.value("type", "");
    return type == "chapter" || type == "prologue" || type == "epilogue";
}

// Builds a note anchor as element HTML holds it, with the note id in a double-quoted data-note
// attribute.
std::string anchor(const std::string& id) { return "<sup class=\"noteref\" data-note=\"" + id + "\"></sup>"; }

TEST(NoteMarker, Formats) {
    struct Case {
        const char* format;
        long n;
        std::string marker;
    };
    // The symbol format cycles six marks and then repeats them doubled, tripled and so on: 7 gives
    // the first mark twice, 8 the second mark twice, and 13 = 2×6+1 the first mark three times.
    // "i" gives lowercase Roman numerals, "a" runs through letters and then doubles (27 gives
    // "aa"), and an unknown format such as "x" falls back to digits.
    const std::vector<Case> cases = {
        {"*", 1, "*"},       {"*", 2, "\u2020"}, {"*", 3, "\u2021"},     {"*", 4, "\u00A7"},
        {"*", 5, "\u2016"},  {"*", 6, "\u00B6"}, {"*", 7, "**"},         {"*", 8, "\u2020\u2020"},
        {"*", 13, "***"},    {"i", 4, "iv"},     {"i", 1994, "mcmxciv"}, {"a", 1, "a"},
        {"a", 27, "aa"},     {"1", 12, "12"},    {"x", 3, "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(noteMarker(c.format, c.n), c.marker) << c.format << c.n;
}

TEST(Roman, Numerals) {
    // Zero and negative numbers give an empty string; positive ones come out in capitals, up to
    // 3999.
    EXPECT_EQ(roman(0), "");
    EXPECT_EQ(roman(-3), "");
    EXPECT_EQ(roman(9), "IX");
    EXPECT_EQ(roman(14), "XIV");
    EXPECT_EQ(roman(3999), "MMMCMXCIX");
}

TEST(NoteSettings, Defaults) {
    struct Case {
        const char* book;
        NoteSettings formats;
        NoteSettings restart;
    };
    // NoteSettings holds endnotes first and footnotes second, as the second case shows. With
    // nothing set, endnotes use digits and restart each chapter, while footnotes use symbols and
    // restart each page. A value not allowed for its kind reverts to that kind's default: a "q"
    // footnote format, a "*" endnote format and an endnote restart of "page" all revert. A
    // noteFormats that is not an object is ignored.
    const std::vector<Case> cases = {
        {"{}", {"1", "*"}, {"chapter", "page"}},
        {R"({"noteFormats":{"foot":"1","end":"i"}})", {"i", "1"}, {"chapter", "chapter"}},
        {R"({"noteFormats":{"foot":"q","end":"*"},"noteRestart":{"end":"page","foot":"book"}})", {"1", "*"},
         {"chapter", "book"}},
        {R"({"noteFormats":"odd","noteRestart":{"end":"book"}})", {"1", "*"}, {"book", "page"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        Json book = Json::parse(c.book);
        EXPECT_EQ(noteFormats(book).end, c.formats.end);
        EXPECT_EQ(noteFormats(book).foot, c.formats.foot);
        EXPECT_EQ(noteRestart(book).end, c.restart.end);
        EXPECT_EQ(noteRestart(book).foot, c.restart.foot);
    }
}

TEST(SetNoteFormat, KindsNeverShareAFormat) {
    struct Case {
        const char* name;
        const char* before;
        const char* kind;
        const char* format;
        NoteSettings after;
    };
    // When the chosen format equals the other kind's current one, the other kind moves. In the
    // first case the defaults give endnotes "1", so footnotes taking "1" push endnotes to "i".
    const std::vector<Case> cases = {
        {"footnotes to 1 while endnotes use 1 moves endnotes to i", "{}", "foot", "1", {"i", "1"}},
        {"footnotes to i while endnotes use i moves endnotes to 1", R"({"noteFormats":{"end":"i","foot":"*"}})",
         "foot", "i", {"1", "i"}},
        {"endnotes to the footnotes' format moves footnotes to symbols",
         R"({"noteFormats":{"end":"1","foot":"a"}})", "end", "a", {"a", "*"}},
        {"no clash, no other change", "{}", "end", "a", {"a", "*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json book = Json::parse(c.before);
        ASSERT_TRUE(setNoteFormat(book, c.kind, c.format).ok());
        EXPECT_EQ(noteFormats(book).end, c.after.end);
        EXPECT_EQ(noteFormats(book).foot, c.after.foot);
    }
    Json book = Json::parse(R"({"noteFormats":{"end":"i"}})");
    // Symbols are refused for endnotes, and "side" is no note kind at all.
    Status refused = setNoteFormat(book, "end", "*");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Endnotes can’t be numbered that way.");
    EXPECT_FALSE(setNoteFormat(book, "side", "1").ok());
    EXPECT_EQ(book["noteFormats"]["end"], "i");  // a refused change changes nothing
}

// A book of three text elements and a part: footnotes and endnotes numbered
// by the book's restart rules, only the first anchor of a note counting.
class NoteIndexTest : public ::testing::Test {
protected:
    // Element 0, a chapter, anchors f1 to f7, then e1, f1 again and "gone", which has no note.
    // Element 1, a part, anchors f9. Element 2, a chapter, writes its f8 anchor with single quotes
    // inside a paragraph that has an attribute. Element 3, the epilogue, anchors e3.
    void SetUp() override {
        book = Json::parse(R"({"notes":{}, "elements":[]})");
        for (int i = 1; i <= 9; ++i) book["notes"]["f" + std::to_string(i)] = {{"kind", "foot"}, {"html", "<p>F</p>"}};
        for (int i = 1; i <= 3; ++i) book["notes"]["e" + std::to_string(i)] = {{"kind", "end"}, {"html", "<p>E</p>"}};
        std::string first;
        for (int i = 1; i <= 7; ++i) first += "<p>w" + anchor("f" + std::to_string(i)) + "</p>";
        first += "<p>" + anchor("e1") + anchor("f1") + anchor("gone") + "</p>";
        addElement("chapter", first);
        addElement("part", "<p>" + anchor("f9") + "</p>");
        addElement("chapter", "<p data-x='1'>" + anchor("e2") + "<sup class='noteref' data-note='f8'></sup></p>");
        addElement("epilogue", "<p>" + anchor("e3") + "</p>");
    }
    void addElement(const std::string& type, const std::string& html) {
        book["elements"].push_back({{"type", type}, {"html", html}});
    }
    // Lists the entries as id=marker@element index, in the order the index holds them. The
    // expected strings show this is the order in which anchors are first met.
    std::string markers() {
        Json index = noteIndex(book, isText);
        std::string out;
        for (auto& [id, entry] : index.items())
            out += id + "=" + entry["marker"].get<std::string>() + "@" + std::to_string(entry["el"].get<int>()) + " ";
        return out;
    }
    Json book;
};

// Footnotes start over in element 2, where f8 is "*", and endnotes start over in elements 2 and 3.
// The repeated f1 anchor keeps its first marker.
TEST_F(NoteIndexTest, RestartsInEachChapterByDefault) {
    EXPECT_EQ(markers(),
              "f1=*@0 f2=\u2020@0 f3=\u2021@0 f4=\u00A7@0 f5=\u2016@0 f6=\u00B6@0 f7=**@0 e1=1@0 e2=1@2 f8=*@2 "
              "e3=1@3 ");
    Json index = noteIndex(book, isText);
    EXPECT_EQ(index["f7"]["n"], 7);
    EXPECT_EQ(index["f7"]["kind"], "foot");
    EXPECT_FALSE(index.contains("f9"));    // in a part, not a text element
    EXPECT_FALSE(index.contains("gone"));  // anchor of a deleted note
}

// With book-wide counting, f8 follows f7 as 8 because f9 in the part takes no number, and endnotes
// run i to iii.
TEST_F(NoteIndexTest, ContinuesThroughTheBook) {
    book["noteRestart"] = {{"end", "book"}, {"foot", "book"}};
    book["noteFormats"] = {{"end", "i"}, {"foot", "1"}};
    EXPECT_EQ(markers(), "f1=1@0 f2=2@0 f3=3@0 f4=4@0 f5=5@0 f6=6@0 f7=7@0 e1=i@0 e2=ii@2 f8=8@2 e3=iii@3 ");
}

// Paragraphs join with a line break and italics become em, but paragraphs inside a blockquote join
// with a space. A note with no visible text, or with no html, yields one no-break space.
TEST(NoteHTML, FlattensBlocks) {
    EXPECT_EQ(noteHTML(Json::parse(R"({"kind":"foot","html":"<p>One <i>it</i></p><p>Two</p>"})")),
              "One <em>it</em><br/>Two");
    EXPECT_EQ(noteHTML(Json::parse(R"({"kind":"foot","html":"<blockquote><p>a</p><p>b</p></blockquote>"})")), "a b");
    EXPECT_EQ(noteHTML(Json::parse(R"({"kind":"end","html":"<p><br></p>"})")), "\u00A0");
    EXPECT_EQ(noteHTML(Json::parse(R"({"kind":"end"})")), "\u00A0");
}

TEST(EndnotesPage, WhenOneIsWanted) {
    struct Case {
        const char* book;
        bool onInsert;
        bool onImport;
    };
    // On insert a page is wanted unless the book already has an endnotes element or endnotesAdded
    // is set, whatever its notes are. On import only a book holding an endnote and no endnotes
    // element wants one, and endnotesAdded does not stop it.
    const std::vector<Case> cases = {
        {R"({"elements":[{"type":"chapter"}]})", true, false},
        {R"({"elements":[{"type":"chapter"}],"notes":{"a":{"kind":"foot"}}})", true, false},
        {R"({"elements":[{"type":"chapter"}],"notes":{"a":{"kind":"end"}}})", true, true},
        {R"({"elements":[{"type":"chapter"}],"notes":{"a":{"kind":"end"}},"endnotesAdded":true})", false, true},
        {R"({"elements":[{"type":"endnotes"}],"notes":{"a":{"kind":"end"}}})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        Json book = Json::parse(c.book);
        EXPECT_EQ(wantsEndnotesPage(book, EndnotesTrigger::InsertedEndnote), c.onInsert);
        EXPECT_EQ(wantsEndnotesPage(book, EndnotesTrigger::Import), c.onImport);
    }
}

}  // namespace
}  // namespace orvelle::render
