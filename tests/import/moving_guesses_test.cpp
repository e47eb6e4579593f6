// The guesses that move or drop text: a title block at the top becomes the
// book's title and author, title lines further on stay text, a dedication is
// only ever the opening page, and pages about the edition are back matter.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/import/convert.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "docx_fixture.h"
#include "imported_fixture.h"

namespace orvelle::import {
namespace {

using json::Json;
using model::str;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORVELLE_SOURCE_DIR) + "/tests/import/fixtures/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The elements as "type:title" joined by "|", leaving out the pages the
// import adds of its own (title page, contents).
std::string outline(const Json& elements) {
    std::string out;
    for (const Json& el : elements)
        if (!el.contains("fromImport") || model::isTrue(el, "fromImport"))
            out += (out.empty() ? "" : "|") + str(el, "type") + ":" + str(el, "title");
    return out;
}

using testing::manuscriptOnly;

Json importNamed(const std::string& name, const std::string& bytes) {
    auto conv = convertFile(name, bytes);
    EXPECT_TRUE(conv.ok()) << name;
    if (!conv.ok()) return Json::object();
    ImportOptions options;
    options.nowMs = 1;
    auto book = importManuscript(std::move(*conv), name, extensionOf(name), options);
    EXPECT_TRUE(book.ok()) << name;
    return book.ok() ? manuscriptOnly(book->book) : Json::object();
}

// pandoc writes a document's title block into RTF as centred lines.
TEST(TitleBlock, CentredLinesAtTheTopOfAnRtfFile) {
    Json book = importNamed("text_manuscript.rtf", fixture("text_manuscript.rtf"));
    EXPECT_EQ(str(book, "title"), "The Harbour Lights");
    EXPECT_EQ(str(book, "author"), "Ann Lee");
    ASSERT_FALSE(book["elements"].empty());
    EXPECT_EQ(str(book["elements"][0], "title"), "Arrival");

    // A centred line after the text has begun is the text's.
    const std::string rtf =
        "{\\rtf1\\ansi{\\pard\\qc\\b Night Boats\\par}{\\pard\\qc Ann Lee\\par}{\\pard\\qc 2020\\par}"
        "{\\pard\\outlinelevel0 Chapter 1\\par}{\\pard It began.\\par}{\\pard\\qc The End\\par}}";
    book = importNamed("night.rtf", rtf);
    EXPECT_EQ(str(book, "title"), "Night Boats");
    EXPECT_EQ(str(book, "author"), "Ann Lee");
    EXPECT_EQ(outline(book["elements"]), "chapter:");
    EXPECT_EQ(str(book["elements"][0], "html"), "<p>It began.</p><p>The End</p>");
}

// Title, author and date lines are the title page only at the top; a story's
// title or a letter's date further on are words of the book.
TEST(TitleBlock, TitleLinesInTheTextStay) {
    testing::DocxParts docx;
    docx.styles = testing::paragraphStyle("Title", "Title") + testing::paragraphStyle("Author", "Author") +
                  testing::paragraphStyle("Date", "Date") + testing::paragraphStyle("Heading1", "heading 1");
    docx.body = testing::styled("Harbour", "Title") + testing::styled("Ann Lee", "Author") +
                testing::styled("Chapter 1", "Heading1") + testing::para("She wrote:") +
                testing::styled("A Letter", "Title") + testing::styled("1 May 1850", "Date") + testing::para("Dear Sir.");
    Json book = importNamed("book.docx", testing::makeDocx(docx));
    EXPECT_EQ(str(book, "title"), "Harbour");
    EXPECT_EQ(str(book, "author"), "Ann Lee");
    ASSERT_EQ(book["elements"].size(), 1u);
    EXPECT_EQ(str(book["elements"][0], "html"),
              "<p>She wrote:</p><p>A Letter</p><p>1 May 1850</p><p>Dear Sir.</p>");
}

TEST(Dedication, OnlyTheOpeningPageIsOne) {
    struct Case {
        const char* html;
        const char* outline;
    };
    const Case cases[] = {
        {"<p>For my mother.</p><p></p><p>It began.</p><h1>Chapter 1</h1><p>x</p>",
         "chapter:|dedication:Dedication|chapter:"},
        // The story's first page may open with "To"; a later page is never taken.
        {"<p>It was night.</p><p></p><p>To the north lay the sea.</p><h1>Chapter 1</h1><p>x</p>",
         "chapter:|chapter:"},
        // Text with an empty paragraph between all paragraphs has no pages.
        {"<p>To the north lay the sea.</p><p></p><p>She walked.</p><p></p><p>He ran.</p><p></p><p>It rained.</p>"
         "<p></p><p>They slept.</p>",
         "chapter:"},
    };
    for (const Case& c : cases) EXPECT_EQ(outline(splitDocument(c.html)), c.outline) << c.html;
}

TEST(EditionPages, AreBackMatterUnderTheirOwnTitles) {
    const Json els = splitDocument(
        "<h1>Imprint</h1><p>Made by volunteers.</p><h1>Chapter 1</h1><p>x</p><h1>Colophon</h1><p>Set in type.</p>"
        "<h1>Uncopyright</h1><p>No rights.</p>");
    EXPECT_EQ(outline(els), "afterword:Imprint|chapter:|afterword:Colophon|afterword:Uncopyright");
}

// A file with any words imports, however little it holds.
TEST(NothingWithWords, IsRefused) {
    struct Case {
        const char* name;
        std::string body;
        std::string footnotes;
        const char* outline;  // null: refused
        const char* title;
        std::size_t notes;
    };
    const std::vector<Case> cases = {
        {"only a heading", testing::styled("Arrival", "Heading1"), "", "chapter:Arrival", "book", 0},
        {"only a title", testing::styled("Harbour", "Title"), "", "chapter:", "Harbour", 0},
        {"only a footnote", "<w:p><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>",
         "<w:footnote w:id=\"1\"><w:p><w:r><w:t>A note.</w:t></w:r></w:p></w:footnote>", "chapter:", "book", 1},
        {"nothing", testing::para(" "), "", nullptr, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::DocxParts docx;
        docx.styles = testing::paragraphStyle("Title", "Title") + testing::paragraphStyle("Heading1", "heading 1");
        docx.body = c.body;
        docx.footnotes = c.footnotes;
        auto conv = convertDocx(testing::makeDocx(docx));
        ASSERT_TRUE(conv.ok());
        auto book = importManuscript(std::move(*conv), "book.docx", "docx");
        if (!c.outline) {
            ASSERT_FALSE(book.ok());
            EXPECT_EQ(book.error(), "No text found in that file.");
            continue;
        }
        ASSERT_TRUE(book.ok()) << book.error();
        EXPECT_EQ(outline(manuscriptOnly(book->book)["elements"]), c.outline);
        EXPECT_EQ(str(book->book, "title"), c.title);
        EXPECT_EQ(book->book["notes"].size(), c.notes);
    }
}

}  // namespace
}  // namespace orvelle::import
