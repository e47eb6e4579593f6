// Links, lists and tables as they come into the book from every format that
// has them: links to places inside the manuscript become links to the
// element holding the place, addresses with spaces or quotes stay links,
// list numbering goes on across paragraphs in the book's form, and merged
// table cells keep their columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/zip.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "tests/import/docx_fixture.h"
#include "tests/import/epub_fixture.h"
#include "tests/import/imported_fixture.h"

namespace orvelle::import {
namespace {

using json::Json;
using namespace testing;

// Like the formulas test's helper, but it returns the book cut down to the elements read from the
// file. A failed import gives an empty object, so the html checks fail by value.
Json importBook(const std::string& name, const std::string& bytes) {
    ImportOptions options;
    options.nowMs = 1;
    auto books = importFile(name, bytes, nullptr, options);
    EXPECT_TRUE(books.ok()) << name << ": " << (books.ok() ? "" : books.error());
    return books.ok() && !books->empty() ? manuscriptOnly((*books)[0].book) : Json::object();
}

// The element whose text holds these words.
const Json* elementWith(const Json& book, const std::string& words) {
    // Matches on the raw html, so words split by a tag would not be found. The first element
    // holding them wins.
    for (const Json& el : book["elements"])
        if (model::str(el, "html").find(words) != std::string::npos) return &el;
    return nullptr;
}

// A Word styles part defining the style id Heading1 with the name "heading 1". It lets the
// heading() paragraphs below split the text into separate elements.
const std::string HEADING_STYLE = paragraphStyle("Heading1", "heading 1");

// Leaving rels or numbering empty builds a document without those parts' entries.
std::string docx(const std::string& body, const std::string& rels = "", const std::string& numbering = "") {
    DocxParts parts;
    parts.styles = HEADING_STYLE;
    parts.body = body;
    parts.rels = rels;
    parts.numbering = numbering;
    return makeDocx(parts);
}

std::string heading(const std::string& text, const std::string& inside = "") {
    // `inside` goes after the paragraph properties and before the text run.
    return "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + inside + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

std::string words(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }

std::string field(const std::string& instr, const std::string& result) {
    // A complex Word field: begin, the instruction text, separate, the shown result, end. The
    // importer has to read the instruction to find the target and keep the result as the link's
    // words.
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instr +
           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + words(result) +
           "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

std::string rtfWith(const std::string& body) {
    // An RTF document whose stylesheet names style \s1 "heading 1", so \s1 paragraphs act as
    // headings.
    return "{\\rtf1\\ansi{\\stylesheet{\\s1 heading 1;}}" + body + "}";
}

std::string epubWith(const std::string& one, const std::string& two) {
    // A two-page EPUB whose spine puts one.xhtml before two.xhtml. The link cases point from the
    // first page into the second.
    const std::string opf =
        "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>Links</dc:title></metadata><manifest>"
        "<item id=\"a\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"b\" href=\"two.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"a\"/><itemref idref=\"b\"/></spine></package>";
    auto page = [](const std::string& body) { return "<html><body>" + body + "</body></html>"; };
    return epubOf({{"OPS/book.opf", opf}, {"OPS/one.xhtml", page(one)}, {"OPS/two.xhtml", page(two)}});
}

TEST(ImportedLinks, PlacesInsideTheManuscriptBecomeLinksToTheirElement) {
    const std::string storyTwo = "<p>The storm broke at night, and the boats stayed in.</p>";
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
    };
    const std::string rel =
        "<Relationship Id=\"rW\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\""
        " Target=\"https://example.com/a\" TargetMode=\"External\"/>";
    const std::string chapterTwo = heading("Chapter 2") + "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"storm\"/>" +
                                   words("The storm broke at night, and the boats stayed in.") +
                                   "<w:bookmarkEnd w:id=\"1\"/></w:p>";
    // In every case, chapter 1 links "the storm" to a place in chapter 2 and "nowhere" to a place
    // that does not exist. Case c marks the place on an empty paragraph before chapter 2's
    // heading, and it still resolves to chapter 2's element. Case c2 links to "two.xhtml#storm"
    // when only "two.xhtml" is bookmarked, so the link goes to that bookmark's element. g.epub
    // links to the whole second page.
    const Case cases[] = {
        {"Word hyperlink to a bookmark", "a.docx",
         docx(heading("Chapter 1") + "<w:p>" + words("Read ") +
              "<w:hyperlink w:anchor=\"storm\"><w:r><w:t>the storm</w:t></w:r></w:hyperlink>" + words(" or ") +
              "<w:hyperlink w:anchor=\"gone\"><w:r><w:t>nowhere</w:t></w:r></w:hyperlink></w:p>" + chapterTwo)},
        {"Word field to a bookmark", "b.docx",
         docx(heading("Chapter 1") + "<w:p>" + words("Read ") + field(" HYPERLINK \\l \"storm\" ", "the storm") +
              words(" or ") + field(" HYPERLINK \\l \"gone\" ", "nowhere") + "</w:p>" + chapterTwo)},
        {"Word simple field, bookmark on an empty line before the heading", "c.docx",
         docx(heading("Chapter 1") + "<w:p>" + words("Read ") +
              "<w:fldSimple w:instr=\" HYPERLINK \\l &quot;storm&quot; \"><w:r><w:t>the storm</w:t></w:r></w:fldSimple>" +
              words(" or nowhere") + "</w:p><w:p><w:bookmarkStart w:id=\"1\" w:name=\"storm\"/><w:bookmarkEnd w:id=\"1\"/></w:p>" +
              heading("Chapter 2") + "<w:p>" + words("The storm broke at night, and the boats stayed in.") + "</w:p>",
              rel)},
        {"Word link to an entry of a page only the page is marked for", "c2.docx",
         docx(heading("Chapter 1") + "<w:p>" + words("Read ") +
              "<w:hyperlink w:anchor=\"two.xhtml#storm\"><w:r><w:t>the storm</w:t></w:r></w:hyperlink>" +
              words(" or nowhere") + "</w:p><w:p><w:bookmarkStart w:id=\"1\" w:name=\"two.xhtml\"/></w:p>" +
              heading("Chapter 2") + "<w:p>" + words("The storm broke at night, and the boats stayed in.") + "</w:p>")},
        {"RTF field to a bookmark", "d.rtf",
         rtfWith("\\pard\\s1 Chapter 1\\par\\pard Read {\\field{\\*\\fldinst HYPERLINK \\\\l \"storm\"}{\\fldrslt the storm}}"
                 " or {\\field{\\*\\fldinst HYPERLINK \\\\l \"gone\"}{\\fldrslt nowhere}}\\par"
                 "\\pard\\s1 Chapter 2\\par\\pard{\\*\\bkmkstart storm}The storm broke at night, and the boats stayed in.\\par")},
        {"HTML link to an id", "e.html",
         "<html><body><h1>Chapter 1</h1><p>Read <a href=\"#storm\">the storm</a> or <a href=\"#gone\">nowhere</a></p>"
         "<h1>Chapter 2</h1><p id=\"storm\">The storm broke at night, and the boats stayed in.</p></body></html>"},
        {"EPUB link to a place on another page", "f.epub",
         epubWith("<h1>Chapter 1</h1><p>Read <a href=\"two.xhtml#storm\">the storm</a> or "
                  "<a href=\"two.xhtml#gone\">nowhere</a></p>",
                  "<h1>Chapter 2</h1><p id=\"storm\">The storm broke at night, and the boats stayed in.</p>")},
        {"EPUB link to a whole page", "g.epub",
         epubWith("<h1>Chapter 1</h1><p>Read <a href=\"two.xhtml\">the storm</a> or nowhere</p>",
                  "<h1>Chapter 2</h1>" + storyTwo)},
    };
    for (const Case& c : cases) {
        const Json book = importBook(c.file, c.bytes);
        const Json* two = elementWith(book, "The storm broke");
        const Json* first = elementWith(book, "Read ");
        ASSERT_TRUE(two && first && two != first) << c.name << ": " << book.dump();
        const std::string one = model::str(*first, "html");
        // The link is expected as an internal-link anchor whose data-target is chapter 2's element
        // id, with no href.
        EXPECT_NE(one.find("<a class=\"internal-link\" data-target=\"" + model::str(*two, "id") + "\">the storm</a>"),
                  std::string::npos)
            << c.name << ": " << one;
        // A link to a place the manuscript lacks keeps its words, not the link.
        EXPECT_NE(one.find(" or nowhere"), std::string::npos) << c.name << ": " << one;
        // The html is also checked to hold no "@place" text.
        EXPECT_EQ(one.find("@place"), std::string::npos) << c.name << ": " << one;
    }
}

TEST(ImportedLinks, AddressesWithSpacesAndQuotesStayLinks) {
    const std::string address = "https://example.com/Ann's page";
    // The address holds an apostrophe and a space. Every format should give the same href with
    // them percent-encoded as %27 and %20.
    const std::string kept = "<a href=\"https://example.com/Ann%27s%20page\">her page</a>";
    const std::string rel =
        "<Relationship Id=\"rA\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\""
        " Target=\"https://example.com/Ann&apos;s page\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rF\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\""
        " Target=\"https://example.com/notes\" TargetMode=\"External\"/>";
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        std::string expected;
    };
    // Word rels write the apostrophe as &apos; and the HTML case as &#39;, so both entities must
    // be decoded before encoding. An anchor on an external relationship, or a \l switch in a
    // field, is added after #. The \o switch (the link's tip) leaves the href as it is.
    const Case cases[] = {
        {"Word hyperlink", "a.docx",
         docx("<w:p><w:hyperlink r:id=\"rA\"><w:r><w:t>her page</w:t></w:r></w:hyperlink></w:p>", rel), kept},
        {"Word hyperlink keeps the part after #", "b.docx",
         docx("<w:p><w:hyperlink r:id=\"rF\" w:anchor=\"third\"><w:r><w:t>her page</w:t></w:r></w:hyperlink></w:p>", rel),
         "<a href=\"https://example.com/notes#third\">her page</a>"},
        {"Word field", "c.docx", docx("<w:p>" + field(" HYPERLINK \"" + address + "\" \\o \"tip\" ", "her page") + "</w:p>"),
         kept},
        {"Word field with the place after \\l", "d.docx",
         docx("<w:p>" + field(" HYPERLINK \"https://example.com/notes\" \\l \"third\" ", "her page") + "</w:p>"),
         "<a href=\"https://example.com/notes#third\">her page</a>"},
        {"RTF field", "e.rtf",
         rtfWith("{\\field{\\*\\fldinst HYPERLINK \"" + address + "\"}{\\fldrslt her page}}\\par"), kept},
        {"HTML", "f.html", "<html><body><p><a href=\"" + std::string("https://example.com/Ann&#39;s page") +
                               "\">her page</a></p></body></html>",
         kept},
    };
    for (const Case& c : cases) {
        const Json book = importBook(c.file, c.bytes);
        ASSERT_FALSE(book["elements"].empty()) << c.name;
        const std::string html = model::str(book["elements"][0], "html");
        EXPECT_NE(html.find(c.expected), std::string::npos) << c.name << ": " << html;
    }
}

// --- lists ------------------------------------------------------------------------

std::string item(const std::string& text, int num, int level = 0) {
    // A numbered paragraph at the given level using the given numId.
    return para(text, "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                          std::to_string(num) + "\"/></w:numPr>");
}

// numId 1 and 2 share the decimal list from abstract 0, but 2 restarts its count with a
// startOverride of 1. numId 3 uses capital letters, and numId 4 uses a decimal list set to start
// at 4.
const std::string NUMBERING =
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/></w:lvl>"
    "</w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperLetter\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"4\"/><w:numFmt w:val=\"decimal\"/>"
    "</w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/>"
    "</w:lvlOverride></w:num>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"2\"/></w:num>";

TEST(ImportedLists, NumberingGoesOnAcrossParagraphsAndStylesStay) {
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        const char* html;
    };
    // A list that picks up after a paragraph is written as a new ol with data-cont="1", and a
    // letter style as data-ltype. numId 2's restart gives a plain ol. A list starting at 4 right
    // after items 1 to 3 counts as going on. So does HTML start="3" after two items and RTF
    // listtext "3." after two items.
    const Case cases[] = {
        {"Word list interrupted by a paragraph goes on", "a.docx",
         docx(item("one", 1) + item("two", 1) + para("between") + item("three", 1), "", NUMBERING),
         "<ol><li>one</li><li>two</li></ol><p>between</p><ol data-cont=\"1\"><li>three</li></ol>"},
        {"Word list restarted over the same definition starts again", "b.docx",
         docx(item("one", 1) + para("between") + item("again", 2), "", NUMBERING),
         "<ol><li>one</li></ol><p>between</p><ol><li>again</li></ol>"},
        {"Word letters", "c.docx", docx(item("alpha", 3) + item("beta", 3), "", NUMBERING),
         "<ol data-ltype=\"A\"><li>alpha</li><li>beta</li></ol>"},
        {"Word list set to start at 4 after a list of three goes on", "d.docx",
         docx(item("a", 1) + item("b", 1) + item("c", 1) + para("between") + item("d", 4), "", NUMBERING),
         "<ol><li>a</li><li>b</li><li>c</li></ol><p>between</p><ol data-cont=\"1\"><li>d</li></ol>"},
        {"HTML start and type", "e.html",
         "<html><body><ol><li>one</li><li>two</li></ol><p>between</p><ol start=\"3\"><li>three</li></ol>"
         "<ol type=\"a\"><li>x</li></ol></body></html>",
         "<ol><li>one</li><li>two</li></ol><p>between</p><ol data-cont=\"1\"><li>three</li></ol>"
         "<ol data-ltype=\"a\"><li>x</li></ol>"},
        {"RTF list drawn from 3 after a paragraph goes on", "f.rtf",
         rtfWith("\\pard\\ls1{\\listtext 1.\\tab}one\\par\\pard\\ls1{\\listtext 2.\\tab}two\\par\\pard between\\par"
                 "\\pard\\ls1{\\listtext 3.\\tab}three\\par"),
         "<ol><li>one</li><li>two</li></ol><p>between</p><ol data-cont=\"1\"><li>three</li></ol>"},
    };
    for (const Case& c : cases) {
        const Json book = importBook(c.file, c.bytes);
        ASSERT_FALSE(book["elements"].empty()) << c.name;
        EXPECT_EQ(model::str(book["elements"][0], "html"), c.html) << c.name;
    }
}

// --- tables -----------------------------------------------------------------------

std::string tcell(const std::string& text, const std::string& tcPr = "") {
    // Leaves out the cell properties when tcPr is empty.
    return "<w:tc>" + (tcPr.empty() ? "" : "<w:tcPr>" + tcPr + "</w:tcPr>") + para(text) + "</w:tc>";
}

std::string odtWith(const std::string& text) {
    const std::string ns =
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"";
    zip::Writer w;
    (void)w.add("mimetype", "application/vnd.oasis.opendocument.text", zip::Method::Store);
    (void)w.add("content.xml", "<?xml version=\"1.0\"?><office:document-content" + ns +
                                   "><office:body><office:text>" + text +
                                   "</office:text></office:body></office:document-content>");
    return std::move(*w.finish());
}

TEST(ImportedTables, HeaderRowsAndMergedCellsKeepTheirColumns) {
    // Every case is this table: a header row, a cell across both columns,
    // and a cell down two rows.
    const Json rows = Json::parse(R"([["Hour","Light"],["Night falls",""],["Dusk","Lamp"],["","Moon"]])");
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
    };
    const Case cases[] = {
        {"HTML", "a.html",
         "<html><body><table><thead><tr><th>Hour</th><th>Light</th></tr></thead><tbody>"
         "<tr><td colspan=\"2\">Night falls</td></tr><tr><td rowspan=\"2\">Dusk</td><td>Lamp</td></tr>"
         "<tr><td>Moon</td></tr></tbody></table></body></html>"},
        {"Word", "b.docx",
         docx("<w:tbl><w:tr><w:trPr><w:tblHeader/></w:trPr>" + tcell("Hour") + tcell("Light") + "</w:tr>"
              "<w:tr>" + tcell("Night falls", "<w:gridSpan w:val=\"2\"/>") + "</w:tr>"
              "<w:tr>" + tcell("Dusk", "<w:vMerge w:val=\"restart\"/>") + tcell("Lamp") + "</w:tr>"
              "<w:tr>" + tcell("", "<w:vMerge/>") + tcell("Moon") + "</w:tr></w:tbl>")},
        {"OpenDocument", "c.odt",
         odtWith("<table:table><table:table-column table:number-columns-repeated=\"2\"/><table:table-header-rows>"
                 "<table:table-row><table:table-cell><text:p>Hour</text:p></table:table-cell>"
                 "<table:table-cell><text:p>Light</text:p></table:table-cell></table:table-row></table:table-header-rows>"
                 "<table:table-row><table:table-cell table:number-columns-spanned=\"2\"><text:p>Night falls</text:p>"
                 "</table:table-cell><table:covered-table-cell/></table:table-row>"
                 "<table:table-row><table:table-cell table:number-rows-spanned=\"2\"><text:p>Dusk</text:p>"
                 "</table:table-cell><table:table-cell><text:p>Lamp</text:p></table:table-cell></table:table-row>"
                 "<table:table-row><table:covered-table-cell/><table:table-cell><text:p>Moon</text:p>"
                 "</table:table-cell></table:table-row></table:table>")},
    };
    for (const Case& c : cases) {
        const Json book = importBook(c.file, c.bytes);
        ASSERT_FALSE(book["elements"].empty()) << c.name;
        // Parses the first element's html into blocks. The table must come back as one block, with
        // this grid of rows and the header flag set from the header row.
        const Json blocks = render::toBlocks(model::str(book["elements"][0], "html"));
        ASSERT_EQ(blocks.size(), 1u) << c.name << ": " << blocks.dump();
        EXPECT_EQ(blocks[0]["rows"], rows) << c.name;
        EXPECT_EQ(blocks[0]["header"], true) << c.name;
    }
}

}  // namespace
}  // namespace orvelle::import
