// EPUB books cut by their contents rather than their files: a document
// holding several sections is split where the navigation points, each part
// typed by its own semantics; the publisher's title, contents, cover,
// imprint, colophon and licence pages are recognised; and the real books of
// the corpus come in with the chapters their readers see.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/import/convert.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "epub_fixture.h"
#include "imported_fixture.h"

namespace orvelle::import {
namespace {

using json::Json;
using model::str;
using testing::epubOf;

// A path that cannot be opened yields an empty string.
std::string readPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Joins type:title of the elements whose fromImport is true, separated by "|". Example: a preface
// then a chapter gives "preface:Author’s Preface|chapter:One".
std::string outline(const Json& book) {
    std::string out;
    for (const Json& el : book["elements"])
        if (model::isTrue(el, "fromImport")) out += (out.empty() ? "" : "|") + str(el, "type") + ":" + str(el, "title");
    return out;
}

using testing::manuscriptOnly;

// On a failed conversion the failure is recorded and an empty object is returned, so callers keep
// running. seen is copied before conv is moved into importManuscript; after the move it would be
// empty. nowMs is pinned to 1.
Json importBook(const std::string& bytes, const std::string& name, ConvertResult* seen = nullptr) {
    auto conv = convertFile(name, bytes);
    EXPECT_TRUE(conv.ok()) << name << ": " << (conv.ok() ? "" : conv.error());
    if (!conv.ok()) return Json::object();
    if (seen) *seen = *conv;
    ImportOptions options;
    options.nowMs = 1;
    auto book = importManuscript(std::move(*conv), name, extensionOf(name), options);
    EXPECT_TRUE(book.ok()) << name;
    return book.ok() ? manuscriptOnly(book->book) : Json::object();
}

// bodyType is the epub:type of the whole document. Sections inside inner carry their own types.
std::string page(const std::string& bodyType, const std::string& inner) {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
           "<head><title>x</title></head><body epub:type=\"" + bodyType + "\">" + inner + "</body></html>";
}

// The seven pages plus pic.png; the nav or NCX item is appended through opf's moreItems.
const std::string ITEMS =
    "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"title\" href=\"title.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"imprint\" href=\"imprint.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"front\" href=\"front.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"book\" href=\"book.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"colophon\" href=\"colophon.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"licence\" href=\"licence.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"pic\" href=\"pic.png\" media-type=\"image/png\"/>";
// Cover through licence, in reading order; pic.png has no spine entry.
const std::string SPINE =
    "<spine><itemref idref=\"cover\"/><itemref idref=\"title\"/><itemref idref=\"imprint\"/><itemref idref=\"front\"/>"
    "<itemref idref=\"book\"/><itemref idref=\"colophon\"/><itemref idref=\"licence\"/></spine>";

// Attributes go in by replacing the first 6 characters, "<spine". Example: toc="ncx" gives <spine
// toc="ncx"><itemref idref="cover"/>… . The book's title is always Harbour.
std::string opf(const std::string& moreItems, const std::string& spineAttrs = "") {
    std::string spine = SPINE;
    if (!spineAttrs.empty()) spine.replace(0, 6, "<spine " + spineAttrs);
    return "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:title>Harbour</dc:title></metadata><manifest>" + ITEMS + moreItems + "</manifest>" + spine + "</package>";
}

// The pages of a small book made by another publisher's tools: one document
// holds three sections, and a bibliography deep inside the first.
std::vector<std::pair<std::string, std::string>> pages() {
    // Besides the nesting above, book.xhtml gives sections one and two chapter types and section
    // three the epilogue type. "Aside" is an h3 with its own id inside two.
    return {
        {"OPS/cover.xhtml", page("frontmatter", "<section epub:type=\"cover\"><img src=\"pic.png\" alt=\"\"/></section>")},
        {"OPS/title.xhtml", page("frontmatter", "<section epub:type=\"titlepage\"><h1>Harbour</h1></section>")},
        {"OPS/imprint.xhtml",
         page("frontmatter", "<section id=\"imprint\" epub:type=\"imprint\"><h2>Imprint</h2><p>Made by volunteers.</p></section>")},
        {"OPS/front.xhtml",
         page("frontmatter", "<section epub:type=\"chapter\"><h2>Author’s Preface</h2><p>Why I wrote it.</p></section>")},
        {"OPS/book.xhtml",
         page("bodymatter",
              "<section id=\"one\" epub:type=\"chapter\"><h2>One</h2><p>First words.</p>"
              "<section epub:type=\"bibliography\"><p>Deep list.</p></section></section>"
              "<section id=\"two\" epub:type=\"chapter\"><h2>Two</h2><p>Second words.</p>"
              "<h3 id=\"two-a\">Aside</h3><p>More words.</p></section>"
              "<section id=\"three\" epub:type=\"epilogue\"><h2>Last</h2><p>End words.</p></section>")},
        {"OPS/colophon.xhtml",
         page("backmatter", "<section epub:type=\"colophon\"><h2>Colophon</h2><p>Set in type.</p></section>")},
        {"OPS/licence.xhtml",
         page("backmatter", "<section epub:type=\"copyright-page\"><h2>Uncopyright</h2><p>No rights kept.</p></section>")},
    };
}

// The contents entry for section three reads "The Last" while its heading reads "Last", so the
// expected outline shows which source named it. Landmarks and page-list also point into
// book.xhtml, yet they add no parts to the outline.
const std::string NAV =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
    "<nav epub:type=\"landmarks\"><ol><li><a href=\"book.xhtml#three\">Start reading</a></li></ol></nav>"
    "<nav epub:type=\"toc\"><ol><li><a href=\"title.xhtml\">Titlepage</a></li>"
    "<li><a href=\"imprint.xhtml\">Imprint</a></li><li><a href=\"front.xhtml\">Author’s Preface</a></li>"
    "<li><a href=\"book.xhtml#one\">One</a></li>"
    "<li><a href=\"book.xhtml#two\">Two</a><ol><li><a href=\"book.xhtml#two-a\">Aside</a></li></ol></li>"
    "<li><a href=\"book.xhtml#three\">The Last</a></li><li><a href=\"colophon.xhtml\">Colophon</a></li>"
    "<li><a href=\"licence.xhtml\">Uncopyright</a></li></ol></nav>"
    "<nav epub:type=\"page-list\"><ol><li><a href=\"book.xhtml#two\">5</a></li></ol></nav></body></html>";

// inner holds child navPoints, written after the content element, so they nest.
std::string navPoint(const std::string& id, const std::string& label, const std::string& src,
                     const std::string& inner = "") {
    return "<navPoint id=\"" + id + "\"><navLabel><text>" + label + "</text></navLabel><content src=\"" + src +
           "\"/>" + inner + "</navPoint>";
}

// The same entries as NAV's toc without the title page, with Aside nested under Two.
const std::string NCX =
    "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" + navPoint("a", "Imprint", "imprint.xhtml") +
    navPoint("b", "Author’s Preface", "front.xhtml") + navPoint("c", "One", "book.xhtml#one") +
    navPoint("d", "Two", "book.xhtml#two", navPoint("e", "Aside", "book.xhtml#two-a")) +
    navPoint("f", "The Last", "book.xhtml#three") + navPoint("g", "Colophon", "colophon.xhtml") +
    navPoint("h", "Uncopyright", "licence.xhtml") + "</navMap></ncx>";

TEST(EpubContents, PartsComeFromTheNavigationNotTheFiles) {
    const std::string png = readPath(std::string(ORVELLE_SOURCE_DIR) + "/tests/import/fixtures/pixel.png");
    struct Case {
        const char* name;
        std::string opf;
        std::vector<std::pair<std::string, std::string>> extra;
        const char* outline;
    };
    // Imprint stands before the preface in the spine, yet comes out last among the afterwords. The
    // cover and title page give no element at all.
    const std::string split =
        "preface:Author’s Preface|chapter:One|chapter:Two|epilogue:The Last|afterword:Imprint|afterword:Colophon|"
        "afterword:Uncopyright";
    const std::vector<Case> cases = {
        {"EPUB 3 contents",
         opf("<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"),
         {{"OPS/nav.xhtml", NAV}},
         split.c_str()},
        {"NCX only",
         opf("<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>", "toc=\"ncx\""),
         {{"OPS/toc.ncx", NCX}},
         split.c_str()},
        // Without contents a document is one part, typed by what stands at
        // its top, never by a type deep inside it.
        {"spine only", opf(""), {}, "preface:Author’s Preface|chapter:One|afterword:Imprint|afterword:Colophon|afterword:Uncopyright"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto files = pages();
        files.emplace_back("OPS/book.opf", c.opf);
        files.emplace_back("OPS/pic.png", png);
        for (const auto& f : c.extra) files.push_back(f);
        ConvertResult conv;
        Json book = importBook(epubOf(files), "Harbour.epub", &conv);
        EXPECT_EQ(outline(book), c.outline);
        // In every case the cover must come out as a PNG data URL.
        EXPECT_EQ(conv.cover.rfind("data:image/png;base64,", 0), 0u) << conv.cover.substr(0, 40);
        // "Harbour" appears in the pages only in the title page's heading, so finding it in any
        // element's html means that page was imported.
        for (const Json& el : book["elements"])
            EXPECT_EQ(str(el, "html").find("Harbour"), std::string::npos) << "the title page came in";
    }
}

// Elements 0 and 1 are the preface and One, so index 2 must be Two. The listed h3 stays in Two as
// a subhead, and the bibliography nested in One comes in as a plain paragraph of One.
TEST(EpubContents, SectionsListedUnderAChapterStayInIt) {
    auto files = pages();
    files.emplace_back("OPS/book.opf",
                       opf("<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"));
    files.emplace_back("OPS/nav.xhtml", NAV);
    Json book = importBook(epubOf(files), "Harbour.epub");
    ASSERT_EQ(str(book["elements"][2], "title"), "Two");
    EXPECT_EQ(str(book["elements"][2], "html"),
              "<p>Second words.</p><h3 class=\"subhead\">Aside</h3><p>More words.</p>");
    EXPECT_EQ(str(book["elements"][1], "html"), "<p>First words.</p><p>Deep list.</p>");
}

// The two books from outside, as EPUB and as the Word files pandoc made of
// them: each imported once for the whole program.
const Json& corpusBook(const std::string& name) {
    // Imports each name at most once per process and keeps it for later tests. References into a
    // std::map stay valid as entries are added, so the returned references remain usable.
    static std::map<std::string, Json> books;
    auto it = books.find(name);
    if (it == books.end()) it = books.emplace(name, importBook(readPath("/work/shared/corpus/" + name), name)).first;
    return it->second;
}

// Titles of elements typed "chapter" only, in element order.
std::vector<std::string> chapterTitles(const Json& book) {
    std::vector<std::string> out;
    for (const Json& el : book["elements"])
        if (str(el, "type") == "chapter") out.push_back(str(el, "title"));
    return out;
}

// Exactly 26 chapters, titled A to Z in order. The afterwords are Imprint, Colophon and
// Uncopyright in that order; the book opens with a preface and ends with an afterword.
TEST(EpubContents, TheDevilsDictionaryHasALetterPerChapter) {
    const Json& book = corpusBook("the-devils-dictionary.epub");
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters.emplace_back(1, c);
    EXPECT_EQ(chapterTitles(book), letters);
    std::string tail;
    for (const Json& el : book["elements"])
        if (str(el, "type") == "afterword") tail += str(el, "title") + "|";
    EXPECT_EQ(tail, "Imprint|Colophon|Uncopyright|");
    const Json& last = book["elements"][book["elements"].size() - 1];
    EXPECT_EQ(str(last, "type"), "afterword");
    EXPECT_EQ(str(book["elements"][0], "type"), "preface");
}

TEST(EpubContents, WordManuscriptsHaveTheChaptersOfTheirEbooks) {
    // The Word file must yield exactly the EPUB's chapter titles in the same order, and the EPUB
    // must have at least 26 chapters, so an empty match cannot pass.
    for (const std::string stem : {"the-devils-dictionary", "a-day-at-a-time"}) {
        SCOPED_TRACE(stem);
        const std::vector<std::string> epub = chapterTitles(corpusBook(stem + ".epub"));
        const std::vector<std::string> docx = chapterTitles(corpusBook(stem + ".docx"));
        EXPECT_EQ(docx, epub) << outline(corpusBook(stem + ".docx"));
        EXPECT_GE(epub.size(), 26u);
    }
}

}  // namespace
}  // namespace orvelle::import
