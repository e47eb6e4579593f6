// Which heading level makes chapters, in every reader that keeps a
// document's heading levels: each shape a manuscript comes in (chapters at
// Heading 2, a title or parts at Heading 1, sections below, custom chapter
// styles), what the import check says about the choice, and taking chapters
// from another level afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/import_check.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "docx_fixture.h"
#include "imported_fixture.h"

namespace orvelle::import {
namespace {

using json::Json;
using model::str;
using testing::makeDocx;
using testing::paragraphStyle;
using testing::styled;

// The book's elements as "type:title" joined by "|".
std::string outline(const Json& book) {
    // Only elements flagged fromImport are listed, so anything else the book holds stays out of
    // the string; a part with no title shows as "part:" with nothing after the colon.
    std::string out;
    for (const Json& el : book["elements"])
        if (model::isTrue(el, "fromImport")) out += (out.empty() ? "" : "|") + str(el, "type") + ":" + str(el, "title");
    return out;
}

// Gives n copies of word joined by single spaces: words(3, "Rain") is "Rain Rain Rain", and n of
// zero gives an empty string. The tests use 30 words for short prose and 1100 for long prose, and
// the chapter-level choice depends on those lengths.
std::string words(int n, const std::string& word = "word") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
    return out;
}

// The words of the whole book as the manuscript had them (a heading's own
// text, not the title cut from it), sorted: a structure change moves words,
// it never adds or loses one.
std::vector<std::string> wordBag(const Json& book) {
    std::vector<std::string> bag;
    for (const Json& el : book["elements"]) {
        // When importHeading is present it holds the heading as the manuscript wrote it, so a
        // title shortened on import still adds every word of its heading to the bag.
        const std::string heading = el.contains("importHeading") ? str(el, "importHeading") : str(el, "title");
        // The space keeps the last heading word and the first body word apart; an element with no
        // heading adds a leading space, which the split below skips.
        std::string t = heading + " " + importPlainText(str(el, "html"));
        std::size_t at = 0;
        while (at < t.size()) {
            // Splits on single spaces only; two spaces in a row give an empty span, which the end
            // > at test drops.
            std::size_t end = t.find(' ', at);
            if (end == std::string::npos) end = t.size();
            if (end > at) bag.push_back(t.substr(at, end - at));
            // Steps past the space; after the last word end equals t.size(), so at passes the end
            // and the loop stops.
            at = end + 1;
        }
    }
    // Sorting makes the bag independent of order, so two books compare equal when they hold the
    // same words however those words are split across elements.
    std::sort(bag.begin(), bag.end());
    return bag;
}

using testing::manuscriptOnly;

// Feeds a conversion result through importManuscript and gives back the book after manuscriptOnly.
// A failed conversion or import records a failure and returns an empty object, so the test goes on
// to report its other checks instead of stopping.
Json imported(Result<ConvertResult> conv, const std::string& name) {
    EXPECT_TRUE(conv.ok()) << name << ": " << (conv.ok() ? "" : conv.error());
    if (!conv.ok()) return Json::object();
    ImportOptions options;
    // A fixed clock keeps the imported book the same from run to run.
    options.nowMs = 1;
    auto book = importManuscript(std::move(*conv), name, "", options);
    EXPECT_TRUE(book.ok()) << name;
    return book.ok() ? manuscriptOnly(book->book) : Json::object();
}

// --- the document shapes, written in each format ------------------------------------

// A heading of a level (0 for a paragraph) and its text.
struct Line {
    // 1 to 3 in these tests, with 0 for a body paragraph; each writer below turns it into that
    // format's own heading marker.
    int level;
    std::string text;
};

// Heading 2 and Heading 3 are based on Heading 1 but set their own outline level. Word counts
// outline levels from 0, so outlineLvl 1 is Heading 2. Title has no outline level and no base
// style.
const std::string HEADING_STYLES =
    paragraphStyle("Heading1", "heading 1", "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>") +
    paragraphStyle("Heading2", "heading 2", "<w:basedOn w:val=\"Heading1\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr>") +
    paragraphStyle("Heading3", "heading 3", "<w:basedOn w:val=\"Heading1\"/><w:pPr><w:outlineLvl w:val=\"2\"/></w:pPr>") +
    paragraphStyle("Title", "Title");

// A level of n refers to the style id "Heading" followed by n, which matches the ids defined in
// HEADING_STYLES for levels 1 to 3.
std::string docxOf(const std::vector<Line>& lines) {
    testing::DocxParts parts;
    parts.styles = HEADING_STYLES;
    for (const Line& l : lines)
        parts.body += l.level ? styled(l.text, "Heading" + std::to_string(l.level)) : testing::para(l.text);
    return makeDocx(parts);
}

// Declared on both package parts so that the office, style, text and fo prefixes in the test
// strings resolve in each XML document.
const char* ODF_NAMESPACES =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

// Builds a minimal OpenDocument text package. The mimetype entry goes in first and is stored
// uncompressed, then content.xml wraps the given text in the body and styles.xml wraps the given
// style definitions.
std::string odtFile(const std::string& styles, const std::string& text) {
    zip::Writer w;
    (void)w.add("mimetype", "application/vnd.oasis.opendocument.text", zip::Method::Store);
    (void)w.add("content.xml", std::string("<?xml version=\"1.0\"?><office:document-content") + ODF_NAMESPACES +
                                   "><office:body><office:text>" + text +
                                   "</office:text></office:body></office:document-content>");
    (void)w.add("styles.xml", std::string("<?xml version=\"1.0\"?><office:document-styles") + ODF_NAMESPACES +
                                  "><office:styles>" + styles + "</office:styles></office:document-styles>");
    return std::move(*w.finish());
}

// Each heading becomes text:h with an outline-level counted from 1, like the Line level itself.
// The level sits on the element, so this writer needs no styles.
std::string odtOf(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& l : lines)
        text += l.level ? "<text:h text:outline-level=\"" + std::to_string(l.level) + "\">" + l.text + "</text:h>"
                        : "<text:p>" + l.text + "</text:p>";
    return odtFile("", text);
}

// The stylesheet gives \s1 to \s3 the names heading 1 to 3. Each heading paragraph refers to its
// style only by number, so the reader has to look that number up in the stylesheet to learn it is
// a heading.
std::string rtfOf(const std::vector<Line>& lines) {
    std::string rtf = "{\\rtf1\\ansi{\\stylesheet{\\s1 heading 1;}{\\s2 heading 2;}{\\s3 heading 3;}}";
    for (const Line& l : lines)
        rtf += l.level ? "{\\pard\\s" + std::to_string(l.level) + " " + l.text + "\\par}" : "{\\pard " + l.text + "\\par}";
    return rtf + "}";
}

// Level n becomes an hn tag and level 0 becomes p, for example {2, "Arrival"} becomes
// <h2>Arrival</h2>.
std::string htmlOf(const std::vector<Line>& lines) {
    std::string page = "<html><body>";
    for (const Line& l : lines) {
        const std::string tag = l.level ? "h" + std::to_string(l.level) : "p";
        page += "<" + tag + ">" + l.text + "</" + tag + ">";
    }
    return page + "</body></html>";
}

// Level n becomes n '#' signs and a space, and every line ends in a blank line so it stands as its
// own block: {2, "Arrival"} gives "## Arrival" followed by two newlines.
std::string markdownOf(const std::vector<Line>& lines) {
    std::string md;
    for (const Line& l : lines) md += (l.level ? std::string(static_cast<std::size_t>(l.level), '#') + " " : "") + l.text + "\n\n";
    return md;
}

// Any format name not matched above falls through to Markdown. Each file name carries its format's
// extension.
Json importAs(const std::string& format, const std::vector<Line>& lines) {
    if (format == "docx") return imported(convertDocx(docxOf(lines)), "Book.docx");
    if (format == "odt") return imported(convertOdt(odtOf(lines)), "Book.odt");
    if (format == "rtf") return imported(convertRtf(rtfOf(lines)), "Book.rtf");
    if (format == "html") return imported(convertHtml(htmlOf(lines)), "Book.html");
    return imported(convertMarkdown(markdownOf(lines)), "Book.md");
}

// Runs every case in all five formats, so the level choice is checked against each reader that
// keeps heading levels; SCOPED_TRACE names the format and the case in any failure.
TEST(ChapterLevel, EveryFormatTakesTheLevelThatDividesTheBook) {
    const std::string prose = words(30, "Rain");
    const std::string longProse = words(1100, "Sea");
    struct Case {
        const char* name;
        std::vector<Line> lines;
        const char* outline;  // elements as type:title
        int level;            // chapterLevel.level, 0 when nothing was guessed
        // Expected chapterLevel.levels. In the second case the Heading 1 taken as the book's title
        // is left out, giving {2, 3}, while matter headings at Heading 1 in the fourth case give
        // {1, 2}.
        std::vector<int> levels;
        const char* title;    // the book's title
    };
    // The last two cases share a shape: Heading 1 over Heading 2. With 1100-word chapters Heading
    // 1 becomes parts and Heading 2 becomes chapters at level 2. With 30-word sections Heading 1
    // stays the chapters and no chapterLevel is recorded. In the fourth case the Heading 1 lines
    // become front and back matter typed by their text, and the back matter's title is given as
    // "Acknowledgments".
    const std::vector<Case> cases = {
        {"chapters at Heading 2, nothing at Heading 1",
         {{2, "Arrival"}, {0, prose}, {2, "Departure"}, {0, prose}},
         "chapter:Arrival|chapter:Departure", 2, {2}, "Book"},
        {"Heading 1 once for the title, sections at Heading 3",
         {{1, "Harbour Lights"}, {2, "Arrival"}, {0, prose}, {3, "Morning"}, {0, prose}, {3, "Evening"}, {0, prose},
          {2, "Departure"}, {0, prose}},
         "chapter:Arrival|chapter:Departure", 2, {2, 3}, "Harbour Lights"},
        {"parts at Heading 1",
         {{1, "Part One"}, {2, "Chapter 1"}, {0, prose}, {2, "Chapter 2"}, {0, prose}, {1, "Part Two"},
          {2, "Chapter 3"}, {0, prose}},
         "part:|chapter:|chapter:|part:|chapter:", 0, {}, "Book"},
        {"front and back matter above Heading 2 chapters",
         {{1, "Introduction"}, {0, prose}, {2, "Arrival"}, {0, prose}, {2, "Departure"}, {0, prose}, {2, "Return"},
          {0, prose}, {1, "Acknowledgements"}, {0, prose}},
         "introduction:Introduction|chapter:Arrival|chapter:Departure|chapter:Return|acknowledgments:Acknowledgments",
         2, {1, 2}, "Book"},
        {"named parts grouping long chapters",
         {{1, "The Early Years"}, {2, "Arrival"}, {0, longProse}, {2, "Departure"}, {0, longProse},
          {1, "The Late Years"}, {2, "Return"}, {0, longProse}, {2, "Rest"}, {0, longProse}},
         "part:The Early Years|chapter:Arrival|chapter:Departure|part:The Late Years|chapter:Return|chapter:Rest", 2,
         {1, 2}, "Book"},
        {"chapters with short sections stay chapters",
         {{1, "Arrival"}, {2, "Morning"}, {0, prose}, {2, "Evening"}, {0, prose}, {1, "Departure"}, {2, "Night"},
          {0, prose}, {2, "Dawn"}, {0, prose}},
         "chapter:Arrival|chapter:Departure", 0, {}, "Book"},
    };
    for (const char* format : {"docx", "odt", "rtf", "html", "md"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + ": " + c.name);
            Json book = importAs(format, c.lines);
            EXPECT_EQ(outline(book), c.outline);
            EXPECT_EQ(str(book, "title"), c.title);
            // chapterLevel is optional, so a pointer lets the level-0 cases check that it is
            // absent.
            const Json* level = book.contains("chapterLevel") ? &book["chapterLevel"] : nullptr;
            if (c.level == 0) {
                EXPECT_EQ(level, nullptr);
                continue;
            }
            // ASSERT_NE returns from the whole test on failure, so once one case lacks
            // chapterLevel the remaining formats and cases are not run.
            ASSERT_NE(level, nullptr);
            EXPECT_EQ((*level)["level"].get<int>(), c.level);
            EXPECT_EQ((*level)["levels"].get<std::vector<int>>(), c.levels);
        }
}

TEST(ChapterLevel, SectionsBelowTheChapterLevelAreHeadingsInside) {
    for (const char* format : {"docx", "odt", "rtf", "html", "md"}) {
        SCOPED_TRACE(format);
        // The Heading 1 here becomes the book's title rather than an element, leaving two
        // chapters. The Heading 3 inside the first chapter is kept in its html as an h2 with the
        // subhead class.
        Json book = importAs(format, {{1, "Harbour Lights"}, {2, "Arrival"}, {0, "Rain."}, {3, "Morning"},
                                      {0, "Sun."}, {2, "Departure"}, {0, "Wind."}});
        ASSERT_EQ(book["elements"].size(), 2u);
        EXPECT_EQ(str(book["elements"][0], "html"), "<p>Rain.</p><h2 class=\"subhead\">Morning</h2><p>Sun.</p>");
    }
}

// Word and OpenDocument chapter styles of the author's own: based on a
// heading style, or given an outline level; a Title paragraph is the title.
TEST(ChapterLevel, CustomChapterStylesAndTitleParagraph) {
    // Chapter styles defined three ways: ChapterTitle is based on Heading2, ChapNum sets
    // outlineLvl 1 itself, and the "Return" paragraph carries outlineLvl 1 in its own properties.
    // All three count as Heading 2, giving chapterLevel 2. BodyText carries outlineLvl 9, and its
    // paragraph stays body text.
    testing::DocxParts docx;
    docx.styles = HEADING_STYLES + paragraphStyle("ChapterTitle", "Chapter Title", "<w:basedOn w:val=\"Heading2\"/>") +
                  paragraphStyle("ChapNum", "Chap Num", "<w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr>") +
                  paragraphStyle("BodyText", "Body Text", "<w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr>");
    docx.body = styled("Harbour Lights", "Title") + styled("Arrival", "ChapterTitle") + styled("Rain.", "BodyText") +
                styled("Departure", "ChapNum") + testing::para("Wind.") +
                testing::para("Return", "<w:outlineLvl w:val=\"1\"/>") + testing::para("Sun.");
    Json book = imported(convertDocx(makeDocx(docx)), "book.docx");
    EXPECT_EQ(outline(book), "chapter:Arrival|chapter:Departure|chapter:Return");
    EXPECT_EQ(str(book, "title"), "Harbour Lights");
    EXPECT_EQ(book["chapterLevel"]["level"], 2);

    // The same idea in OpenDocument: Chapter_20_Title reaches Heading 2 through its parent style,
    // and Chapter_20_Number gives default-outline-level 2, counted from 1. Title also has Heading
    // as its parent, yet the test expects it to give the book's title.
    const std::string styles =
        "<style:style style:name=\"Heading\" style:family=\"paragraph\"/>"
        "<style:style style:name=\"Heading_20_2\" style:display-name=\"Heading 2\" style:family=\"paragraph\""
        " style:parent-style-name=\"Heading\"/>"
        "<style:style style:name=\"Title\" style:family=\"paragraph\" style:parent-style-name=\"Heading\"/>"
        "<style:style style:name=\"Chapter_20_Title\" style:display-name=\"Chapter Title\" style:family=\"paragraph\""
        " style:parent-style-name=\"Heading_20_2\"/>"
        "<style:style style:name=\"Chapter_20_Number\" style:display-name=\"Chapter Number\""
        " style:family=\"paragraph\" style:default-outline-level=\"2\"/>";
    const std::string text =
        "<text:p text:style-name=\"Title\">Harbour Lights</text:p>"
        "<text:p text:style-name=\"Chapter_20_Title\">Arrival</text:p><text:p>Rain.</text:p>"
        "<text:p text:style-name=\"Chapter_20_Number\">Departure</text:p><text:p>Wind.</text:p>";
    book = imported(convertOdt(odtFile(styles, text)), "book.odt");
    EXPECT_EQ(outline(book), "chapter:Arrival|chapter:Departure");
    EXPECT_EQ(str(book, "title"), "Harbour Lights");

    // RTF chapter styles: \s20 is based on style 2, which is named heading 2, and \s21 sets
    // \outlinelevel1. The test expects both as chapters alongside the title from \s15.
    const std::string rtf =
        "{\\rtf1\\ansi{\\stylesheet{\\s2 heading 2;}{\\s15 Title;}{\\s20\\sbasedon2 Chapter Title;}"
        "{\\s21\\outlinelevel1 Chap;}}{\\pard\\s15 Harbour Lights\\par}"
        "{\\pard\\s20 Arrival\\par}{\\pard Rain.\\par}{\\pard\\s21 Departure\\par}{\\pard Wind.\\par}}";
    book = imported(convertRtf(rtf), "book.rtf");
    EXPECT_EQ(outline(book), "chapter:Arrival|chapter:Departure");
    EXPECT_EQ(str(book, "title"), "Harbour Lights");
}

// The check names the level and offers the others; each fix regroups the
// same words, and going back gives the book as it came in.
TEST(ChapterLevel, CheckOffersTheOtherLevels) {
    // With chapters at Heading 3, each Heading 2 becomes a part. The text before each part's first
    // Heading 3 becomes an untitled chapter, giving five chapters: "", Morning, Evening, "",
    // Night.
    const std::vector<Line> lines = {{1, "Harbour Lights"}, {2, "Arrival"},  {0, "Rain fell."}, {3, "Morning"},
                                     {0, "Sun rose."},      {3, "Evening"},  {0, "Moon."},      {2, "Chapter 9: Departure"},
                                     {0, "Wind."},          {3, "Night"},    {0, "Dark."}};
    for (const char* format : {"docx", "md"}) {
        SCOPED_TRACE(format);
        Json book = importAs(format, lines);
        // A copy of the book as imported, for checking that the words survive and that going back
        // restores every element.
        const Json before = book;
        Json findings = importFindings(book)["findings"];
        ASSERT_FALSE(findings.empty());
        const Json& f = findings[0];
        EXPECT_EQ(f["key"], "chapter-level");
        EXPECT_EQ(f["text"], "Chapters were taken from Heading 2.");
        // Only Heading 3 is offered. Heading 1 holds nothing but the title, and the refusals below
        // show there are no chapters to take from it.
        ASSERT_EQ(f["fixes"].size(), 1u);
        EXPECT_EQ(f["fixes"][0]["label"], "Use Heading 3");
        EXPECT_EQ(f["fix"]["action"], "chapter-level-3");

        // applyImportFix changes book in place and returns the sentence shown to the user.
        auto message = applyImportFix(book, "chapter-level-3");
        ASSERT_TRUE(message.ok()) << message.error();
        EXPECT_EQ(*message, "Took chapters from Heading 3: 5 chapters.");
        EXPECT_EQ(outline(book), "part:Arrival|chapter:|chapter:Morning|chapter:Evening|part:Chapter 9: Departure|"
                                 "chapter:|chapter:Night");
        // Regrouping moves words between elements but must neither add nor lose any, including the
        // heading words kept in importHeading.
        EXPECT_EQ(wordBag(book), wordBag(before));
        EXPECT_EQ(importFindings(book)["findings"][0]["text"], "Chapters were taken from Heading 3.");
        EXPECT_EQ(importFindings(book)["findings"][0]["fix"]["label"], "Use Heading 2");

        message = applyImportFix(book, "chapter-level-2");
        ASSERT_TRUE(message.ok()) << message.error();
        EXPECT_EQ(*message, "Took chapters from Heading 2: 2 chapters.");
        // Going back to Heading 2 must restore every element exactly: same count, ids, types,
        // titles, html and importText as before the first fix.
        ASSERT_EQ(book["elements"].size(), before["elements"].size());
        for (std::size_t i = 0; i < book["elements"].size(); ++i) {
            const Json& now = book["elements"][i];
            const Json& was = before["elements"][i];
            EXPECT_EQ(str(now, "id"), str(was, "id"));
            EXPECT_EQ(str(now, "type"), str(was, "type"));
            EXPECT_EQ(str(now, "title"), str(was, "title"));
            EXPECT_EQ(str(now, "html"), str(was, "html"));
            EXPECT_EQ(str(now, "importText"), str(was, "importText"));
        }

        // Level 1 holds only the title, level 7 has no headings at all, and "x" is not a number.
        // Each is refused with the same sentence, and the book is left exactly as it was.
        for (const char* wrong : {"chapter-level-1", "chapter-level-7", "chapter-level-x"}) {
            Json copy = before;
            auto refused = applyImportFix(copy, wrong);
            ASSERT_FALSE(refused.ok()) << wrong;
            EXPECT_EQ(refused.error(), "This book has no chapters at that heading level.");
            EXPECT_EQ(copy, before);
        }
    }
}

// A book with level-1 chapters and nothing else guessed, and an anthology
// read the way it always was, say nothing about levels.
TEST(ChapterLevel, NothingToSayWhenChaptersAreHeadingOne) {
    // A plain book with chapters at Heading 1 records no chapterLevel, and the check raises no
    // chapter-level finding for it.
    Json book = importAs("docx", {{1, "Chapter 1"}, {0, "Rain."}, {1, "Chapter 2"}, {0, "Wind."}});
    EXPECT_FALSE(book.contains("chapterLevel"));
    const Json findings = importFindings(book);
    for (const Json& f : findings["findings"]) EXPECT_NE(f["key"], "chapter-level");
    testing::DocxParts anthology;
    anthology.styles = HEADING_STYLES;
    // An anthology: a Heading 1 part over Heading 2 stories, where an italic byline paragraph
    // under a story heading becomes that story's author field rather than body text.
    anthology.body = styled("Part One", "Heading1") + styled("The Boat", "Heading2") +
                     testing::para("by Ann Lee", "", "<w:i/>") + testing::para("Story.") + styled("Night", "Heading2") +
                     testing::para("Other.");
    book = imported(convertDocx(makeDocx(anthology)), "Book.docx");
    EXPECT_EQ(outline(book), "part:|chapter:The Boat|chapter:Night");
    EXPECT_EQ(str(book["elements"][1], "author"), "Ann Lee");
}

}  // namespace
}  // namespace orvelle::import
