// The store conversions of finished pages: EPUB 2, Kobo spans, tolino ids.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/base/zip.h"
#include "core/ebook/epub.h"
#include "core/model/book.h"

using namespace orvelle;
using json::Json;

namespace {

// Wraps a body in the full XHTML document the conversions take, carrying the epub namespace and
// both lang attributes they are expected to strip.
std::string page(std::string_view body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
                       "xml:lang=\"en\" lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>T</title>\n</head>\n"
                       "<body>\n") +
           std::string(body) + "\n</body>\n</html>\n";
}

// A parse failure is recorded as a test failure, but the function still returns, giving an empty
// node on which later checks fail.
pugi::xml_node bodyOf(pugi::xml_document& doc, const std::string& text) {
    EXPECT_TRUE(doc.load_string(text.c_str())) << text;
    return doc.child("html").child("body");
}

}  // namespace

// The EPUB 2 doctype must sit on the second line, right after the XML declaration. section and
// figure become divs whose class starts with the old element name. An id that starts with a digit
// gets "q", in links too. Newer attributes are dropped and wbr vanishes, leaving "ab". u and mark
// become spans, with mark's own class after "mark".
TEST(Epub2, PagesRenameNewerElementsAndDropAttributes) {
    std::string out = ebook::toEpub2Page(page(
        "<section epub:type=\"chapter\" role=\"doc-chapter\" id=\"4ab2\" class=\"element\">"
        "<figure class=\"inline-image\" data-x=\"1\"><img src=\"images/img-1.png\" alt=\"\"/></figure>"
        "<ol start=\"3\" type=\"a\" reversed=\"reversed\"><li value=\"2\" aria-label=\"x\">a<wbr/>b</li></ol>"
        "<p><u>under</u> <a href=\"005-chapter.xhtml#1note\">n</a> <mark class=\"hl\">m</mark></p></section>"));
    EXPECT_EQ(out.find("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\""), out.find('\n') + 1);
    pugi::xml_document doc;
    auto body = bodyOf(doc, out);
    auto html = doc.child("html");
    EXPECT_STREQ(html.attribute("xmlns").value(), "http://www.w3.org/1999/xhtml");
    EXPECT_FALSE(html.attribute("lang"));
    EXPECT_FALSE(html.attribute("xmlns:epub"));
    EXPECT_STREQ(html.child("head").child("meta").attribute("http-equiv").value(), "Content-Type");
    auto section = body.child("div");
    EXPECT_STREQ(section.attribute("class").value(), "section element");
    EXPECT_STREQ(section.attribute("id").value(), "q4ab2");
    EXPECT_FALSE(section.attribute("epub:type"));
    EXPECT_FALSE(section.attribute("role"));
    auto figure = section.child("div");
    EXPECT_STREQ(figure.attribute("class").value(), "figure inline-image");
    EXPECT_FALSE(figure.attribute("data-x"));
    auto ol = section.child("ol");
    EXPECT_FALSE(ol.attribute("start") || ol.attribute("type") || ol.attribute("reversed"));
    EXPECT_FALSE(ol.child("li").attribute("value") || ol.child("li").attribute("aria-label"));
    EXPECT_STREQ(ol.child("li").text().get(), "ab");
    auto p = section.child("p");
    EXPECT_STREQ(p.child("span").attribute("class").value(), "u");
    EXPECT_STREQ(p.child("a").attribute("href").value(), "005-chapter.xhtml#q1note");
    EXPECT_STREQ(p.find_child_by_attribute("span", "class", "mark hl").text().get(), "m");
}

TEST(Epub2, StylesheetSelectorsBecomeClasses) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"figure.size-2 { width: 50%; }", ".figure.size-2 { width: 50%; }"},
        {"section > header, aside p { margin: 0; }", ".section > .header, .aside p { margin: 0; }"},
        {"p.sub, u { x: y; }", "p.sub, .u { x: y; }"},
        // Names that only start like those elements, classes and at-rules stay.
        {".section-break, sections, main-title { a: b; }", ".section-break, sections, main-title { a: b; }"},
        {"@media (min-width: 1em) { figure { a: b; } }", "@media (min-width: 1em) { .figure { a: b; } }"},
        {"@font-face { font-family: \"main\"; }", "@font-face { font-family: \"main\"; }"},
    };
    for (const Case& c : cases) {
        std::string out = ebook::toEpub2CSS(c.in);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.out) << c.in;
        EXPECT_NE(out.find(".u { text-decoration: underline; }"), std::string::npos);
        EXPECT_NE(out.find(".s { text-decoration: line-through; }"), std::string::npos);
    }
}

// The body is wrapped in book-columns and book-inner. Span ids are "kobo.<paragraph>.<piece>",
// with the h1 as paragraph 1. Pieces end after a sentence mark (., !, ? or …) and also where an
// inline element starts or ends. That is why "this… " and "and" inside em are separate from "Then
// " and " more".
TEST(Kepub, SentencesAndPicturesInNumberedSpans) {
    std::string out = ebook::kepubPage(page(
        "<section class=\"element\"><h1>One</h1>"
        "<p>“Hello.” She said so! Why? Then <em>this… and</em> more</p>"
        "<div><img src=\"images/img-1.png\" alt=\"\"/></div><blockquote><p>   </p></blockquote></section>"));
    pugi::xml_document doc;
    auto body = bodyOf(doc, out);
    auto inner = body.child("div").child("div");
    EXPECT_STREQ(body.child("div").attribute("id").value(), "book-columns");
    EXPECT_STREQ(inner.attribute("id").value(), "book-inner");
    auto section = inner.child("section");
    auto h1span = section.child("h1").child("span");
    EXPECT_STREQ(h1span.attribute("id").value(), "kobo.1.1");
    EXPECT_STREQ(h1span.text().get(), "One");
    std::vector<std::pair<std::string, std::string>> spans;
    for (auto s : section.child("p").select_nodes(".//span[@class='koboSpan']"))
        spans.emplace_back(s.node().attribute("id").value(), s.node().text().get());
    std::vector<std::pair<std::string, std::string>> want = {
        {"kobo.2.1", "“Hello.” "}, {"kobo.2.2", "She said so! "}, {"kobo.2.3", "Why? "},
        {"kobo.2.4", "Then "},     {"kobo.2.5", "this… "},        {"kobo.2.6", "and"},
        {"kobo.2.7", " more"}};
    EXPECT_EQ(spans, want);
    // A lone picture is a paragraph of its own; a blank paragraph gets no span.
    auto picture = section.child("div").child("span");
    EXPECT_STREQ(picture.attribute("id").value(), "kobo.3.1");
    EXPECT_TRUE(picture.child("img"));
    EXPECT_FALSE(section.child("blockquote").child("p").child("span"));
}

// The first entry ending in "-chapter.xhtml" is taken as the chapter changed below. Building for
// Kobo must give the "kepub" format.
TEST(Kepub, BookWithPageBreakGetsSpansAndNoForcedBreak) {
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    for (Json& el : book["elements"])
        if (el["type"] == "chapter") {
            el["html"] = "<p>First part. Still first.</p><hr class=\"page-break\"><p>After the break.</p>";
            break;
        }
    ebook::EpubOptions options;
    options.platform = "kobo";
    auto built = ebook::buildEpub(book, options);
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built->format, "kepub");
    auto zip = zip::Reader::open(built->bytes);
    ASSERT_TRUE(zip.ok());
    std::string chapter;
    for (const auto& e : zip->entries())
        if (e.name.ends_with("-chapter.xhtml") && chapter.empty()) chapter = *zip->read(e.name);
    // Every sentence of the chapter sits in a span (the opening words are a
    // text node of their own, so the second sentence is cut there too).
    EXPECT_NE(chapter.find("id=\"kobo.3.1\">First part. </span>"), std::string::npos) << chapter;
    EXPECT_NE(chapter.find("id=\"kobo.3.2\">Still</span>"), std::string::npos);
    EXPECT_NE(chapter.find("id=\"kobo.3.3\"> first.</span>"), std::string::npos);
    EXPECT_NE(chapter.find("id=\"kobo.4.1\">After the break.</span>"), std::string::npos);
    // Kobo readers don't honour forced breaks: a blank-line break stands in.
    EXPECT_EQ(chapter.find("page-break"), std::string::npos);
    EXPECT_NE(chapter.find("class=\"space-break\""), std::string::npos);
}

// Any id, fragment, idref or src fragment that starts with a digit gets "t". Ids and fragments
// starting with a letter, such as "el-1" and "ok", stay unchanged.
TEST(Tolino, IdsAndFragmentsStartingWithDigitsArePrefixed) {
    std::string in = "<section id=\"4ab2\"><a href=\"003-chapter.xhtml#4ab2\">x</a><a href=\"#9\">y</a>"
                     "<a href=\"#ok\" id=\"el-1\">z</a></section><itemref idref=\"1x\"/><content src=\"a.xhtml#2b\"/>";
    EXPECT_EQ(ebook::tolinoFixIds(in),
              "<section id=\"t4ab2\"><a href=\"003-chapter.xhtml#t4ab2\">x</a><a href=\"#t9\">y</a>"
              "<a href=\"#ok\" id=\"el-1\">z</a></section><itemref idref=\"t1x\"/><content src=\"a.xhtml#t2b\"/>");
}

// This relies on the sample book having at least nine elements. All the xhtml pages are joined, so
// the check covers the element's id wherever it appears: the prefixed form must be present and the
// bare one absent.
TEST(Tolino, ElementIdsFixedInThePackage) {
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    book["elements"][8]["id"] = "4ab2";
    ebook::EpubOptions options;
    options.platform = "tolino";
    auto built = ebook::buildEpub(book, options);
    ASSERT_TRUE(built.ok());
    auto zip = zip::Reader::open(built->bytes);
    std::string pages;
    for (const auto& e : zip->entries())
        if (e.name.ends_with(".xhtml")) pages += *zip->read(e.name);
    EXPECT_NE(pages.find("id=\"t4ab2\""), std::string::npos);
    EXPECT_EQ(pages.find("id=\"4ab2\""), std::string::npos);
}
