// Poems, quotations and words as their authors set them: verse marked by its
// semantics with no stray space at its line breaks, inline quotations keeping
// their marks, paragraphs quoted by indentation alone, and printed page
// numbers that are no words of the book.
#include <gtest/gtest.h>

#include <string>

#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/convert_util.h"
#include "core/import/import_check.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "docx_fixture.h"
#include "epub_fixture.h"
#include "imported_fixture.h"

namespace orvelle::import {
namespace {

using json::Json;
using model::str;

// Substring test behind most of the assertions on produced HTML; an empty needle always counts as
// found.
bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

using testing::manuscriptOnly;

// Runs a conversion through importManuscript as an EPUB named Book.epub with a fixed clock value
// of 1, and returns only the manuscript part. On any failure it records a test failure and returns
// an empty object, so the callers' size checks fail instead of indexing into nothing.
Json imported(Result<ConvertResult> conv) {
    EXPECT_TRUE(conv.ok()) << (conv.ok() ? "" : conv.error());
    if (!conv.ok()) return Json::object();
    ImportOptions options;
    options.nowMs = 1;
    auto book = importManuscript(std::move(*conv), "Book.epub", "epub", options);
    EXPECT_TRUE(book.ok());
    return book.ok() ? manuscriptOnly(book->book) : Json::object();
}

// Builds a one-chapter EPUB titled Boats whose dc:language is the given tag, with body placed
// after an h2 inside a chapter section. The language is what picks the quotation marks in the
// inline-quotation cases.
std::string epubChapter(const std::string& lang, const std::string& body) {
    return testing::epubOf(
        {{"OPS/book.opf",
          "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
          "<dc:title>Boats</dc:title><dc:language>" + lang + "</dc:language></metadata><manifest>"
          "<item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
          "<spine><itemref idref=\"a\"/></spine></package>"},
         {"OPS/a.xhtml",
          "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
          "<body><section epub:type=\"chapter\"><h2>One</h2>" + body + "</section></body></html>"}});
}

TEST(Verse, PoemsBySemanticsKeepTheirLinesWithoutStraySpaces) {
    // The poem's lines are wrapped in newlines and tabs around each span and the br, which is the
    // whitespace that must not survive as spaces beside the line break.
    const std::string poem =
        "<p>Before.</p><blockquote epub:type=\"z3998:poem\"><p>\n\t\t<span>Poor Isabella’s dead,</span>\n\t\t<br/>\n"
        "\t\t<span class=\"i1\">whose abdication</span>\n\t</p><cite>G. J.</cite></blockquote><p>After.</p>";
    Json book = imported(convertEpub(epubChapter("en", poem)));
    // Before, the poem and After all sit in the one chapter, so they form a single element.
    ASSERT_EQ(book["elements"].size(), 1u);
    const std::string html = str(book["elements"][0], "html");
    EXPECT_TRUE(has(html, "<blockquote class=\"verse\">")) << html;
    EXPECT_TRUE(has(html, "dead,<br>")) << html;
    EXPECT_FALSE(has(html, " <br>") || has(html, "<br> ")) << html;
    const Json findings = importFindings(book);
    // No finding may report doubled spaces, so the whitespace around the br must be dropped rather
    // than collapsed to one space.
    for (const Json& f : findings["findings"]) EXPECT_NE(f["key"], "double-spaces") << f.dump();
}

// Ebook makers indent a poem's lines by class; the book keeps an indent as
// em spaces at the line's start, which print insets and ebooks show.
TEST(Verse, IndentedLinesKeepTheirIndentAsEmSpaces) {
    // An i2 class gives two em spaces, one per indent level.
    const std::string ems2 = "\u2003\u2003";
    struct Case {
        const char* line;
        std::string expect;  // how the line begins in the book
    };
    // The classes i2, indent-1 and indent are read as indents, giving two, one and one em space;
    // italic and a bare i are not, so those lines stay at the margin.
    const Case cases[] = {
        {"<span class=\"i2\">Nor further go!</span>", "<br>" + ems2 + "Nor further go!"},
        {"<span class=\"indent-1\">Nor further go!</span>", "<br>\u2003Nor further go!"},
        {"<span class=\"indent\">Nor further go!</span>", "<br>\u2003Nor further go!"},
        // Not indents: kept at the margin.
        {"<span class=\"italic\">Nor further go!</span>", "<br>Nor further go!"},
        {"<span class=\"i\">Nor further go!</span>", "<br>Nor further go!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each tested line follows a first line and its br, so every expected text starts with the
        // br the line comes after.
        const std::string poem = std::string("<blockquote epub:type=\"z3998:poem\"><p><span>Now might it perish there,</span><br/>") +
                                 c.line + "</p></blockquote>";
        Json book = imported(convertEpub(epubChapter("en", poem)));
        ASSERT_EQ(book["elements"].size(), 1u);
        const std::string html = str(book["elements"][0], "html");
        EXPECT_TRUE(has(html, c.expect)) << html;
    }
    // Outside a poem a class named so means nothing.
    Json prose = imported(convertEpub(epubChapter("en", "<p><span class=\"i2\">Plain</span> prose.</p>")));
    EXPECT_FALSE(has(str(prose["elements"][0], "html"), "\u2003")) << str(prose["elements"][0], "html");
}

TEST(InlineQuotations, TakeTheMarksOfTheBooksLanguage) {
    struct Case {
        const char* lang;
        const char* html;
        const char* text;
    };
    // en-GB nests single marks inside double ones, de opens low and closes high, and fr uses
    // guillemets with a space inside each. The expected text is compared after markup is stripped
    // by importPlainText.
    const Case cases[] = {
        {"en-GB", "<p><q>Go <q>now</q>,</q> she said.</p>", "\u201CGo \u2018now\u2019,\u201D she said."},
        {"de", "<p><q>Geh</q>, sagte sie.</p>", "\u201EGeh\u201C, sagte sie."},
        {"fr", "<p><q>Va</q></p>", "\u00AB Va \u00BB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        Json book = imported(convertEpub(epubChapter(c.lang, c.html)));
        ASSERT_EQ(book["elements"].size(), 1u);
        EXPECT_EQ(importPlainText(str(book["elements"][0], "html")), c.text);
    }
    ConvertResult page;
    // htmlFileToHTML takes the language from the html element's lang attribute instead of EPUB
    // metadata, and fills page as an out-parameter.
    std::string html = htmlFileToHTML("<html lang=\"en\"><body><p>She said <q>no</q>.</p></body></html>", page);
    EXPECT_TRUE(has(html, "She said \u201Cno\u201D.")) << html;
}

// Printed page numbers marked in an ebook's text are not words of the book.
TEST(PageNumbers, MarkersAreNotWords) {
    // Both marker forms must vanish: an epub:type pagebreak span together with its visible number,
    // and an empty role doc-pagebreak span. Neither may leave a space behind, so "the fallen" and
    // "and risen" read as in the expected text.
    Json book = imported(convertEpub(epubChapter(
        "en", "<p>the <span epub:type=\"pagebreak\" title=\"209\">209</span>fallen and "
              "<span role=\"doc-pagebreak\" id=\"p210\" aria-label=\"210\"/>risen.</p>")));
    EXPECT_EQ(importPlainText(str(book["elements"][0], "html")), "the fallen and risen.");
}

// A drop capital Word sets in a frame of its own begins the next paragraph's
// first word; one with nothing after it is kept as it is.
TEST(DropCapitals, JoinTheWordTheyBegin) {
    // A Word frame marked as a three-line drop capital, applied to each one-letter paragraph
    // below.
    const std::string frame = "<w:framePr w:dropCap=\"drop\" w:lines=\"3\" w:wrap=\"around\"/>";
    testing::DocxParts docx;
    // The D is followed by "rop caps…" and merges into "Drop"; the final Q has no paragraph after
    // it and stays a paragraph of its own.
    docx.body = testing::para("D", frame) + testing::para("rop caps open chapters.") + testing::para("Q", frame);
    auto conv = convertDocx(testing::makeDocx(docx));
    ASSERT_TRUE(conv.ok());
    EXPECT_TRUE(has(conv->html, "<p>Drop caps open chapters.</p><p>Q</p>")) << conv->html;
}

// An RTF table's rows are lines of their cells' words: cells holding numbers
// are not chapter numbers, and no two cells' words run together.
TEST(RtfTables, RowsKeepTheirWordsApart) {
    std::string rtf = "{\\rtf1\\ansi{\\pard Scores:\\par}";
    // Each of the three rows has a name cell and a cell holding two paragraphs, 12 and 30. All of
    // a row's words become one line joined by spaces, such as "Ann 12 30".
    for (const char* row : {"Ann", "Bo", "Cy"})
        rtf += std::string("\\trowd\\cellx2000\\cellx4000{\\pard\\intbl ") + row +
               "\\par\\cell}{\\pard\\intbl 12\\par\\pard\\intbl 30\\par\\cell}\\row";
    rtf += "{\\pard Done.\\par}}";
    auto conv = convertRtf(rtf);
    ASSERT_TRUE(conv.ok());
    // No heading may appear: cell numbers alone on a line must not be taken as chapter numbers.
    EXPECT_FALSE(has(conv->html, "<h1")) << conv->html;
    EXPECT_TRUE(has(conv->html, "<p>Ann 12 30</p><p>Bo 12 30</p>")) << conv->html;
}

// A Word table cell holding a list keeps each item a line of its own.
TEST(WordTables, ListItemsInCellsKeepTheirWordsApart) {
    testing::DocxParts docx;
    // A single decimal list at level 0, referenced by numId 1 from the item properties below.
    docx.numbering =
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
    const std::string item = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
    // The first cell holds a plain paragraph and two numbered items, and the second cell holds
    // "list". The expected text shows the items keep their numbers and every piece stays apart:
    // "with 1. A 2. Numbered list".
    docx.body = "<w:tbl><w:tr><w:tc>" + testing::para("with") + testing::para("A", item) +
                testing::para("Numbered", item) + "</w:tc><w:tc>" + testing::para("list") + "</w:tc></w:tr></w:tbl>";
    auto conv = convertDocx(testing::makeDocx(docx));
    ASSERT_TRUE(conv.ok());
    Json book = imported(std::move(conv));
    ASSERT_EQ(book["elements"].size(), 1u);
    EXPECT_EQ(importPlainText(str(book["elements"][0], "html")), "with 1. A 2. Numbered list");
}

TEST(IndentedQuotations, SetInFromBothMarginsWithoutAStyle) {
    testing::DocxParts docx;
    // An equal left and right indent marks a quotation. A left indent alone does not. A hanging
    // indent with both margins reads as a list item, not a quotation.
    docx.body = testing::para("He wrote:") + testing::para("Dear Sir, I remain yours.", "<w:ind w:left=\"720\" w:right=\"720\"/>") +
                testing::para("Only the left.", "<w:ind w:left=\"720\"/>") +
                testing::para("A list item.", "<w:ind w:left=\"720\" w:right=\"720\" w:hanging=\"360\"/>");
    auto conv = convertDocx(testing::makeDocx(docx));
    ASSERT_TRUE(conv.ok());
    EXPECT_TRUE(has(conv->html, "<blockquote><p>Dear Sir, I remain yours.</p></blockquote><p>Only the left.</p>"))
        << conv->html;
    EXPECT_TRUE(has(conv->html, "<p>A list item.</p>")) << conv->html;

    // ODF namespace declarations shared by the content.xml root below.
    const char* ns =
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";
    // mimetype is added first and stored uncompressed, as ODF packages lay it out; the add results
    // are discarded here.
    zip::Writer w;
    (void)w.add("mimetype", "application/vnd.oasis.opendocument.text", zip::Method::Store);
    (void)w.add("content.xml",
                std::string("<?xml version=\"1.0\"?><office:document-content") + ns +
                    "><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
                    "<style:paragraph-properties fo:margin-left=\"1.27cm\" fo:margin-right=\"1.27cm\"/></style:style>"
                    "</office:automatic-styles><office:body><office:text><text:p>He wrote:</text:p>"
                    "<text:p text:style-name=\"P1\">Dear Sir, I remain yours.</text:p></office:text></office:body>"
                    "</office:document-content>");
    // Automatic style P1 sets equal 1.27cm left and right margins, the ODT form of the two-margin
    // indent, and must likewise yield a blockquote.
    auto odt = convertOdt(std::move(*w.finish()));
    ASSERT_TRUE(odt.ok()) << odt.error();
    EXPECT_TRUE(has(odt->html, "<blockquote><p>Dear Sir, I remain yours.</p></blockquote>")) << odt->html;
}

}  // namespace
}  // namespace orvelle::import
