// The RTF, Markdown, HTML and EPUB readers, on small hand-made input where it
// shows the rule and on files pandoc made (tests/import/make_text_fixtures.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/convert_util.h"
#include "core/import/manuscript.h"
#include "epub_fixture.h"

namespace orvelle::import {
namespace {

// Reads a fixture in binary so its bytes pass unchanged. A missing file gives an empty string
// rather than an error, which the non-empty check in BrokenFiles catches.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORVELLE_SOURCE_DIR) + "/tests/import/fixtures/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(Rtf, TextFormattingHeadingsAndCodePage) {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Times;}}"
        "{\\stylesheet{\\s1 heading 1;}}"
        "{\\info{\\title The Book}{\\author Ann Lee}{\\operator Secret Clerk}{\\company Acme}}"
        "\\pard\\s1 Chapter One\\par"
        "\\pard Caf\\'e9 {\\i slow} and {\\b bold}\\b0  \\ldblquote q\\rdblquote\\par"
        "\\pard\\u8364?\\uc2\\u8212 xy done\\par}";
    ConvertResult result;
    // rtfToHTML returns the body and writes the metadata into result. The later call below reuses
    // the same result.
    std::string html = rtfToHTML(rtf, result);
    EXPECT_EQ(result.title, "The Book");
    EXPECT_EQ(result.author, "Ann Lee");
    EXPECT_FALSE(has(html, "Secret")) << html;
    EXPECT_FALSE(has(html, "Acme")) << html;
    EXPECT_TRUE(has(html, "<h1>Chapter One</h1>")) << html;
    EXPECT_TRUE(has(html, "<p>Café <em>slow</em> and <strong>bold</strong> \u201Cq\u201D</p>")) << html;
    EXPECT_TRUE(has(html, "<p>\u20AC\u2014 done</p>")) << html;
    // Bytes written raw are in the code page too.
    EXPECT_EQ(rtfToHTML("{\\rtf1\\ansi\\ansicpg1252 Caf\xE9 \\'e9\x93q\x94\\par}", result),
              "<p>Café é\u201Cq\u201D</p>");
}

// The \chftn inside the superscript group becomes a link to #footnote-1. The starred footnote
// group becomes the matching list item, with its inline italics kept.
TEST(Rtf, StarredFootnotesAreKept) {
    // The form pandoc and word processors write: {\*\footnote ...}.
    std::string rtf = "{\\rtf1\\ansi Text.{\\super\\chftn}{\\*\\footnote\\chftn Note {\\i here}.}\\par}";
    ConvertResult result;
    std::string html = rtfToHTML(rtf, result);
    EXPECT_TRUE(has(html, "href=\"#footnote-1\"")) << html;
    EXPECT_TRUE(has(html, "<li id=\"footnote-1\"><p>Note <em>here</em>.</p></li>")) << html;
    // An unknown optional destination is still skipped.
    EXPECT_FALSE(has(rtfToHTML("{\\rtf1 A{\\*\\unknownthing hidden}B\\par}", result), "hidden"));
}

TEST(Rtf, RefusesOtherFilesAndSurvivesBrokenOnes) {
    EXPECT_FALSE(convertRtf("hello").ok());
    for (std::string broken : {"{\\rtf1", "{\\rtf1 }}}}}}", "{\\rtf1 {{{{{{\\b", "{\\rtf1 \\'", "{\\rtf1 \\u-",
                               "{\\rtf1 {\\pict\\pngblip 89504e", "{\\rtf1 \\bin99999 x"})
        EXPECT_TRUE(convertRtf(broken).ok()) << broken;
}

// Quotations in RTF: the quote styles of word processors, and paragraphs
// set in from the left as pandoc writes them; their hand-broken lines are
// verse, as are three or more short hand-broken lines in the body.
TEST(Rtf, BlockQuotesAndVerse) {
    struct Case {
        const char* body;
        const char* html;
    };
    // Paragraphs indented from the left with no first-line offset form a quotation until a
    // paragraph at zero indent. A hanging indent, centring or an empty paragraph ends a quotation
    // or keeps one from starting.
    const Case cases[] = {
        {"{\\pard \\ql \\li720 \\fi0 Quoted.\\par}{\\pard \\ql \\li720 \\fi0 Still.\\par}{\\pard \\ql \\li0 \\fi0 Out.\\par}",
         "<blockquote><p>Quoted.</p><p>Still.</p></blockquote><p>Out.</p>"},
        {"\\pard\\s20 Styled quote\\par\\pard\\s21 Intense\\par", "<blockquote><p>Styled quote</p><p>Intense</p></blockquote>"},
        {"\\pard\\li720 One\\line Two\\par", "<blockquote class=\"verse\"><p>One<br>Two</p></blockquote>"},
        {"\\pard I am, sir,\\line Yours,\\line M. W.\\par", "<blockquote class=\"verse\"><p>I am, sir,<br>Yours,<br>M. W.</p></blockquote>"},
        // A list item hangs its bullet; a centred line is no quotation; an
        // empty paragraph ends a quotation.
        {"{\\pard \\li360 \\fi-360 \\bullet \\tab bread\\par}", "<p>\u2022 bread</p>"},
        {"\\pard\\li720\\qc The End\\par", "<p>The End</p>"},
        {"\\pard\\li720 A\\par\\pard\\li720\\par\\pard\\li720 B\\par",
         "<blockquote><p>A</p></blockquote><p></p><blockquote><p>B</p></blockquote>"},
    };
    for (const Case& c : cases) {
        ConvertResult result;
        // Every body gets the same header, whose stylesheet names s20 and s21 as quote styles; the
        // second row relies on those names.
        std::string rtf = std::string("{\\rtf1\\ansi{\\stylesheet{\\s20 Block Text;}{\\s21 Intense Quote;}}") + c.body + "}";
        EXPECT_EQ(rtfToHTML(rtf, result), c.html) << c.body;
    }
}

// On the pandoc fixture, heading text, italics, bold, ordinary text and a footnote link all come
// through together.
TEST(Rtf, PandocFile) {
    auto result = convertRtf(fixture("text_manuscript.rtf"));
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string& html = result->html;
    EXPECT_TRUE(has(html, "Chapter 1: Arrival")) << html;
    EXPECT_TRUE(has(html, "<em>late</em>")) << html;
    EXPECT_TRUE(has(html, "<strong>nobody</strong>")) << html;
    EXPECT_TRUE(has(html, "Except the harbour master.")) << html;
    EXPECT_TRUE(has(html, "#footnote-1")) << html;
}

// Front matter fills title, author and language and stays out of the text. The marker [^a] is
// renumbered as footnote-1. Lines that start with a speaker and a colon stay separate paragraphs.
// The escaped bar stays inside its cell, and a short table row is padded with an empty cell.
TEST(Markdown, BlocksAndInline) {
    std::string md =
        "---\ntitle: \"Night Boats\"\nauthor: Ann Lee\nlang: fr\n---\n"
        "# Chapter 1\n\nSome *em* and **strong** and ~~gone~~ and `code` and "
        "[link](https://example.com) and [bad](javascript:alert(1)).[^a]\n\n"
        "> [!TIP] Try this\n> It works.\n\n"
        "> A quote.\n\n"
        "1. one\n2. two\n- bullet\n\n"
        "| a | b |\n|---|---|\n| c \\| d |\n\n"
        "***\n\n```\n<raw>\n```\n\n"
        "Anna: Hi there\nBen: Hello\n\n"
        "[^a]: The note.\n";
    ConvertResult result;
    std::string html = markdownToHTML(md, result);
    EXPECT_EQ(result.title, "Night Boats");
    EXPECT_EQ(result.author, "Ann Lee");
    EXPECT_EQ(result.language, "fr");
    EXPECT_TRUE(has(html, "<h1>Chapter 1</h1>")) << html;
    EXPECT_TRUE(has(html, "<em>em</em>")) << html;
    EXPECT_TRUE(has(html, "<strong>strong</strong>")) << html;
    EXPECT_TRUE(has(html, "<span class=\"strike\">gone</span>")) << html;
    EXPECT_TRUE(has(html, "<span class=\"mono\">code</span>")) << html;
    EXPECT_TRUE(has(html, "<a href=\"https://example.com\">link</a>")) << html;
    // Only the link target is checked: the javascript URL must not appear closed by a quote, as it
    // would inside an href.
    EXPECT_FALSE(has(html, "javascript:alert(1)\"")) << html;
    EXPECT_TRUE(has(html, "<div class=\"callout\" data-kind=\"tip\"><p class=\"callout-title\">Try this</p><p>It works.</p></div>"))
        << html;
    EXPECT_TRUE(has(html, "<blockquote><p>A quote.</p></blockquote>")) << html;
    EXPECT_TRUE(has(html, "<ol><li>one</li><li>two</li></ol><ul><li>bullet</li></ul>")) << html;
    EXPECT_TRUE(has(html, "<table><tr><th>a</th><th>b</th></tr><tr><td>c | d</td><td></td></tr></table>")) << html;
    EXPECT_TRUE(has(html, "<hr>")) << html;
    EXPECT_TRUE(has(html, "<pre>&lt;raw&gt;</pre>")) << html;
    EXPECT_TRUE(has(html, "<p>Anna: Hi there</p><p>Ben: Hello</p>")) << html;
    EXPECT_TRUE(has(html, "<li id=\"footnote-1\"><p>The note.</p></li>")) << html;
}

// Line blocks are verse: stanzas parted by an empty "|" line, indents
// kept, continuation lines joined; quoted verse is the verse block itself.
TEST(Markdown, LineBlocksAreVerse) {
    // A line block ends at the first line that neither begins with a bar nor continues the one
    // before it. Inside a quotation, bar lines split the quote into prose and verse blocks in
    // their order.
    struct Case {
        const char* md;
        const char* html;
    };
    const Case cases[] = {
        {"| One *line*\n|    indented\n|\n| Second stanza\n",
         "<blockquote class=\"verse\"><p>One <em>line</em><br>&nbsp;&nbsp;&nbsp;indented</p><p>Second stanza</p></blockquote>"},
        {"| A long line\n  that goes on\n| Next\n", "<blockquote class=\"verse\"><p>A long line that goes on<br>Next</p></blockquote>"},
        {"Before.\n| Line\nAfter.\n", "<p>Before.</p><blockquote class=\"verse\"><p>Line</p></blockquote><p>After.</p>"},
        {"> Prose first.\n>\n> | Verse one\n> | Verse two\n>\n> Prose after.\n",
         "<blockquote><p>Prose first.</p></blockquote><blockquote class=\"verse\"><p>Verse one<br>Verse two</p></blockquote>"
         "<blockquote><p>Prose after.</p></blockquote>"},
        {"> | Only verse\n", "<blockquote class=\"verse\"><p>Only verse</p></blockquote>"},
        // Table rows start and end with a bar and stay tables.
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", "<table><tbody><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></tbody></table>"},
    };
    for (const Case& c : cases) {
        ConvertResult result;
        EXPECT_EQ(markdownToHTML(c.md, result), c.html) << c.md;
    }
}

// A first-level heading followed by a "by" line supplies the title and author, and both leave the
// HTML. An "Edited by" line also leaves the HTML and becomes a contributor with the role edt. The
// remaining headings keep their levels.
TEST(Markdown, TitleBlocks) {
    ConvertResult a;
    std::string html = markdownToHTML("# The Book\n\n*by Ann Lee*\n\n## One\n\nText.\n\n## Two\n\nMore.\n", a);
    EXPECT_EQ(a.title, "The Book");
    EXPECT_EQ(a.author, "Ann Lee");
    // Which level makes chapters is the import's choice (chapter_level_test.cpp).
    EXPECT_EQ(html, "<h2>One</h2><p>Text.</p><h2>Two</h2><p>More.</p>");

    ConvertResult b;
    html = markdownToHTML("# The Book\n\nby Ann Lee\n\nEdited by Bo Ek\n\n# Chapter 1\n\nText.\n", b);
    EXPECT_EQ(b.title, "The Book");
    EXPECT_EQ(b.author, "Ann Lee");
    ASSERT_EQ(b.contributors.size(), 1u);
    EXPECT_EQ(b.contributors[0].name, "Bo Ek");
    EXPECT_EQ(b.contributors[0].role, "edt");
    EXPECT_EQ(html, "<h1>Chapter 1</h1><p>Text.</p>");
}

// What pandoc and other tools add to Markdown never shows as text.
TEST(Markdown, OtherToolsMarkupStaysOutOfTheText) {
    struct Case {
        const char* md;
        const char* html;
    };
    // Fenced divs lose their fences and heading attributes in braces are dropped. A bracketed span
    // keeps its text, but only the smallcaps class survives. Brackets that form no link stay as
    // literal text.
    const Case cases[] = {
        {"::: dedication\nFor Sam.\n:::\n\nIt began.", "<p>For Sam.</p><p>It began.</p>"},
        {"# Arrival {#arrival .unnumbered}\n\nText.", "<h1>Arrival</h1><p>Text.</p>"},
        {"[Mr. Darcy]{.smallcaps} came, [twice]{lang=fr}.",
         "<p><span class=\"smallcaps\">Mr. Darcy</span> came, twice.</p>"},
        {"[a link](https://example.com) and [b]", "<p><a href=\"https://example.com\">a link</a> and [b]</p>"},
    };
    for (const Case& c : cases) {
        ConvertResult result;
        EXPECT_EQ(markdownToHTML(c.md, result), c.html) << c.md;
    }
}

// Twenty thousand unmatched underscores must finish and keep the words on both sides. Underscores
// inside a word never start emphasis.
TEST(Markdown, UnmatchedMarksStayText) {
    ConvertResult r;
    // Thousands of marks without closers neither hang nor lose the text.
    std::string many(20000, '_');
    std::string out = markdownToHTML("a " + many + " b", r);
    EXPECT_TRUE(has(out, "<p>a ")) << out.substr(0, 80);
    EXPECT_TRUE(has(out, " b</p>"));
    EXPECT_EQ(markdownToHTML("snake_case_name", r), "<p>snake_case_name</p>");
}

// The head supplies the title and author, while nav, script and style are dropped. Footnotes are
// renumbered from fn1 to footnote-1 and lose the back-link arrow.
TEST(Html, NotesTitlesAndHeadingLevels) {
    std::string page =
        "<html><head><title>Night Boats</title><meta name=\"author\" content=\"Ann Lee\">"
        "<style>p{}</style></head><body><nav>Contents</nav><script>x()</script>"
        "<h1>Night Boats</h1><h2>One</h2><p>Text<a href=\"#fn1\" class=\"footnote-ref\" role=\"doc-noteref\">"
        "<sup>1</sup></a>.</p><h2>Two</h2><p>More.</p>"
        "<section class=\"footnotes\" role=\"doc-endnotes\"><ol><li id=\"fn1\"><p>A note."
        "<a href=\"#fnref1\" class=\"footnote-back\">↩</a></p></li></ol></section></body></html>";
    ConvertResult result;
    std::string html = htmlFileToHTML(page, result);
    EXPECT_EQ(result.title, "Night Boats");
    EXPECT_EQ(result.author, "Ann Lee");
    EXPECT_FALSE(has(html, "Contents"));
    EXPECT_FALSE(has(html, "x()"));
    // importManuscript over the converted page shows that the h1 repeating the book title is not
    // among the imported elements; only the two h2 sections are.
    auto book = importManuscript(*convertHtml(page), "night.html", "html");
    ASSERT_TRUE(book.ok());
    std::string titles;
    // Only elements marked fromImport are collected, each title followed by a bar.
    for (const json::Json& el : book->book["elements"])
        if (el.value("fromImport", false)) titles += el.value("title", "") + "|";
    EXPECT_EQ(titles, "One|Two|");
    EXPECT_EQ(book->book.value("title", ""), "Night Boats");
    EXPECT_TRUE(has(html, "href=\"#footnote-1\"")) << html;
    EXPECT_TRUE(has(html, "<li id=\"footnote-1\"><p>A note.</p></li>")) << html;
    EXPECT_FALSE(has(html, "↩")) << html;
}

// Nesting past the cap is read past, keeping every word, so a page nested a
// hundred thousand deep imports in a moment (the parser's tree building is
// quadratic in depth) and as it reads.
TEST(Html, DeepNestingIsCapped) {
    // capNesting drops the start and end tags of elements opened past the cap but keeps their
    // text. Only elements that need an end tag count. Quoted attribute values, comments, script
    // bodies, void tags, a bare < and doctype or processing instructions pass through as written.
    struct Case {
        const char* html;
        std::size_t cap;
        const char* kept;
    };
    const Case cases[] = {
        {"<div><div><div>a</div></div></div>", 2, "<div><div>a</div></div>"},
        {"<div><em><b>x</b></em></div><p>y</p>", 1, "<div>x</div><p>y</p>"},
        // Paragraphs and items need no end tag: they never count.
        {"<p>one<p>two<p>three<div><i>x</i></div>", 1, "<p>one<p>two<p>three<div>x</div>"},
        // Attribute values, comments, scripts and void tags are read as such.
        {"<div title=\"a>b\"><span>t</span></div>", 1, "<div title=\"a>b\">t</div>"},
        {"<div><!-- <span> --><br><img src=x><span>t</span></div>", 1, "<div><!-- <span> --><br><img src=x>t</div>"},
        {"<div><script>if (a<b) { x = '<span>'; }</script></div>", 2, "<div><script>if (a<b) { x = '<span>'; }</script></div>"},
        {"a < b <!DOCTYPE html><?xml x?>", 1, "a < b <!DOCTYPE html><?xml x?>"},
    };
    for (const Case& c : cases) EXPECT_EQ(capNesting(c.html, c.cap), c.kept) << c.html;

    std::string deep = "<h1>Chapter 1</h1>";
    // Each round opens three elements, so the text sits 300,000 levels deep. The paragraph after
    // the closing tags must still come through.
    for (int i = 0; i < 100000; ++i) deep += "<div><blockquote><em>";
    deep += "<p>deep text</p>";
    for (int i = 0; i < 100000; ++i) deep += "</em></blockquote></div>";
    deep += "<p>after</p>";
    ConvertResult result;
    std::string html = htmlFileToHTML(deep, result);
    EXPECT_TRUE(has(html, "deep text")) << html.substr(0, 200);
    EXPECT_TRUE(has(html, "<p>after</p>"));
}

// Title, author and language come from the package metadata.
TEST(Epub, PandocBook) {
    auto result = convertEpub(fixture("text_manuscript.epub"));
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string& html = result->html;
    EXPECT_EQ(result->title, "The Harbour Lights");
    EXPECT_EQ(result->author, "Ann Lee");
    EXPECT_EQ(result->language, "en-GB");
    // The title page and the contents are not chapters.
    EXPECT_EQ(html.find("<h1"), html.find("<h1>Chapter 1: Arrival</h1>")) << html;
    EXPECT_TRUE(has(html, "<h1>Chapter 2</h1>")) << html;
    EXPECT_TRUE(has(html, "Acknowledgements</h1>")) << html;
    EXPECT_TRUE(has(html, "<em>late</em>")) << html;
    EXPECT_TRUE(has(html, "href=\"#footnote-1\"")) << html;
    EXPECT_TRUE(has(html, "Except the harbour master.")) << html;
    EXPECT_TRUE(has(html, "<hr>")) << html;
}

using testing::epubOf;

// The cover, named through the cover meta, becomes a data URL and its page leaves the text. The
// dedication section becomes an empty h1 carrying its type. The file name with a space is found
// through its percent-encoded href.
TEST(Epub, TypesNotesSubtitlesAndPictures) {
    std::string opf =
        "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>Boats</dc:title><meta name=\"cover\" content=\"pic\"/></metadata><manifest>"
        "<item id=\"c\" href=\"Text/cover.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"d\" href=\"Text/ded.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"one\" href=\"Text/one%20a.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"n\" href=\"Text/notes.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"pic\" href=\"Images/p.png\" media-type=\"image/png\"/></manifest>"
        "<spine><itemref idref=\"c\"/><itemref idref=\"d\"/><itemref idref=\"one\"/><itemref idref=\"n\"/></spine></package>";
    std::string cover = "<html><body class=\"element-type-cover\"><img src=\"../Images/p.png\"/></body></html>";
    std::string ded = "<html><body><section epub:type=\"dedication\"><p>For Mum.</p></section></body></html>";
    // The chapter-title h2 becomes the h1, the subtitle becomes an el-subtitle paragraph, and the
    // chapter number and first-phrase span go. A link back into the book is unwrapped to its text,
    // while an outside link stays.
    std::string one =
        "<html><head><title>x</title></head><body><header><h2 class=\"chapter-title\">The Sea</h2>"
        "<p class=\"chapter-subtitle\">Where it begins</p><span class=\"chapter-number\">1</span></header>"
        "<p><span class=\"first-phrase\">It was</span> wet.<a href=\"notes.xhtml#n1\" epub:type=\"noteref\">1</a></p>"
        "<div class=\"scene-break\">***</div><p>See <a href=\"one%20a.xhtml#x\">here</a> and "
        "<a href=\"https://example.com\">there</a>.</p><p><img src=\"../Images/p.png\" alt=\"Lamp\"/></p>"
        "<p class=\"verse\">Row, row</p><div class=\"verse\"><p>Row</p></div></body></html>";
    // The endnote keeps its text but loses its typed leading "1. " and its back link. The Notes
    // heading does not become a chapter.
    std::string notes =
        "<html><body><section epub:type=\"endnotes\"><h2>Notes</h2><ol>"
        "<li id=\"n1\" epub:type=\"endnote\"><p>1. Salt water. <a href=\"one%20a.xhtml\">↩</a></p></li>"
        "</ol></section></body></html>";
    std::string png = fixture("pixel.png");
    // epubOf packs the listed paths and contents into an archive for the reader.
    auto result = convertEpub(epubOf({{"OPS/book.opf", opf},
                                      {"OPS/Text/cover.xhtml", cover},
                                      {"OPS/Text/ded.xhtml", ded},
                                      {"OPS/Text/one a.xhtml", one},
                                      {"OPS/Text/notes.xhtml", notes},
                                      {"OPS/Images/p.png", png}}));
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string& html = result->html;
    EXPECT_EQ(result->title, "Boats");
    // rfind with position 0 looks only at the start, so this checks that the cover is a PNG data
    // URL.
    EXPECT_EQ(result->cover.rfind("data:image/png;base64,", 0), 0u);
    EXPECT_TRUE(has(html, "<h1 data-type=\"dedication\"></h1><section><p>For Mum.</p></section>")) << html;
    EXPECT_TRUE(has(html, "<h1>The Sea</h1><p class=\"el-subtitle\">Where it begins</p><p>It was wet.")) << html;
    EXPECT_TRUE(has(html, "href=\"#endnote-1\"")) << html;
    EXPECT_TRUE(has(html, "<li id=\"endnote-1\"><p>Salt water. </p></li>")) << html;
    EXPECT_TRUE(has(html, "<hr>")) << html;
    EXPECT_TRUE(has(html, "See here and <a href=\"https://example.com\">there</a>.")) << html;
    EXPECT_TRUE(has(html, "<img src=\"data:image/png;base64,")) << html;
    EXPECT_TRUE(has(html, "<blockquote class=\"verse\"><p>Row</p></blockquote>")) << html;
    EXPECT_FALSE(has(html, "Notes</h1>")) << html;
    EXPECT_FALSE(has(html, "chapter-number")) << html;
}

// An ebook that keeps its formatting in stylesheet classes, as LibreOffice
// writes one: italics, quotations and rules come from the classes' rules,
// and a heading written as a styled paragraph is not kept twice.
TEST(Epub, FormattingHeldInStylesheetClasses) {
    // Paragraphs with equal left and right margins become a quotation, or verse when they hold
    // line breaks. A bottom border becomes a rule, and a negative text-indent hangs an item that
    // is no quotation. T4's only rule targets an em inside it, so T4 is left as a span.
    std::string opf =
        "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>Boats</dc:title></metadata><manifest>"
        "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"css\" href=\"styles/stylesheet.css\" media-type=\"text/css\"/>"
        "<item id=\"one\" href=\"sections/section0001.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"one\"/></spine></package>";
    std::string nav =
        "<html><body><nav epub:type=\"toc\"><ol><li><a href=\"sections/section0001.xhtml\">Chapter One</a></li>"
        "</ol></nav></body></html>";
    std::string css =
        "/* made by a converter */ @import url(fonts.css); @media print { .T9 { font-style: italic } }\n"
        ".P1 { font-size: 18pt; font-weight: bold }\n"
        "p.P2 { margin-left: 0.5in; margin-right: 0.5in }\n"
        ".P3 { border-bottom: 0.06pt solid #000000 }\n"
        ".P4 { margin: 0 0 0 0.25in; text-indent: -0.25in }\n"
        ".T1 { font-style: italic } .T2, .T5 { font-weight: 700 } .T3 { font-variant: small-caps }\n"
        "span.T4 > em { font-style: normal }\n";
    std::string page =
        "<html><head><link href=\"../styles/stylesheet.css\" rel=\"stylesheet\" type=\"text/css\"/></head><body>"
        "<p class=\"P1\">Chapter One</p>"
        "<p>It was <span class=\"T1\">late</span> and <span class=\"T2\">dark</span>, <span class=\"T3\">said</span> "
        "<span class=\"T4\">she</span>.</p>"
        "<p class=\"P2\">Quoted one.</p><p class=\"P2\">Quoted two.</p>"
        "<p class=\"P3\"></p>"
        "<p class=\"P2\">Roses are red,<br/>Violets blue.</p>"
        "<p class=\"P4\">\u2022 hanging item</p><p>End.</p></body></html>";
    auto result = convertEpub(epubOf({{"OPS/book.opf", opf},
                                      {"OPS/nav.xhtml", nav},
                                      {"OPS/styles/stylesheet.css", css},
                                      {"OPS/sections/section0001.xhtml", page}}));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->html,
              "<h1>Chapter One</h1>"
              // A class whose rules this reader can't apply is left as it was.
              "<p>It was <em>late</em> and <strong>dark</strong>, <span class=\"smallcaps\">said</span> "
              "<span class=\"T4\">she</span>.</p>"
              "<blockquote><p>Quoted one.</p><p>Quoted two.</p></blockquote><hr>"
              "<blockquote class=\"verse\"><p>Roses are red,<br>Violets blue.</p></blockquote>"
              "<p>\u2022 hanging item</p><p>End.</p>");
}

// Refused inputs: bytes that are not a zip, an empty archive, a package with an empty spine, and
// the fixture cut at half its size, thirty bytes short of its end, and at its first hundred bytes.
TEST(Epub, RefusesWhatIsNotABook) {
    EXPECT_FALSE(convertEpub("not a zip").ok());
    EXPECT_FALSE(convertEpub(epubOf({})).ok());
    auto noSpine = convertEpub(epubOf({{"OPS/book.opf", "<package><manifest/><spine/></package>"}}));
    EXPECT_FALSE(noSpine.ok());
    std::string epub = fixture("text_manuscript.epub");
    for (std::size_t cut : {epub.size() / 2, epub.size() - 30, std::size_t{100}})
        EXPECT_FALSE(convertEpub(epub.substr(0, cut)).ok()) << cut;
}

}  // namespace
}  // namespace orvelle::import

namespace orvelle::import {
namespace {

// Cut short or with bytes changed, every reader's real files give a book or
// a sentence: never a crash or a hang.
TEST(BrokenFiles, TruncatedAndDamagedFilesFailCleanly) {
    struct Case {
        const char* file;
        // All three readers share this signature, taking the bytes and the options, so one loop
        // drives them all.
        Result<ConvertResult> (*convert)(std::string_view, const ConvertOptions&);
    };
    const Case cases[] = {{"text_manuscript.rtf", convertRtf},
                          {"text_manuscript.md", convertMarkdown},
                          {"text_manuscript.epub", convertEpub}};
    for (const Case& c : cases) {
        std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        // About 97 prefixes per file. A 9,700-byte file gives a step of 100 and cuts at 0, 100 and
        // so on up to 9,600. A file shorter than 97 bytes is cut at every byte.
        std::size_t step = std::max<std::size_t>(1, bytes.size() / 97);
        // Results are ignored; the test passes simply by returning.
        for (std::size_t cut = 0; cut < bytes.size(); cut += step) (void)c.convert(bytes.substr(0, cut), {});
        // A fixed seed makes the damage the same on every run, so a failure can be repeated.
        std::uint32_t seed = 12345;
        for (int round = 0; round < 200; ++round) {
            std::string damaged = bytes;
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1664525u + 1013904223u;
                // Each round overwrites four bytes. The seed modulo the size picks the position,
                // and the seed's top eight bits become the new byte.
                damaged[seed % damaged.size()] = static_cast<char>(seed >> 24);
            }
            (void)c.convert(damaged, {});
        }
    }
}

}  // namespace
}  // namespace orvelle::import

namespace orvelle::import {
namespace {

// Matches nested in matches and notes inside the links that cite them: what
// goes out of the tree stays valid until the conversion is done.
TEST(BrokenFiles, NestedRemovalsAndNotesInsideLinks) {
    // The footnote target sits inside the very link that cites it, and the nav and footnotes
    // containers are nested in their own kind. Removing an outer match therefore also takes the
    // inner one, and no nav may be left.
    auto html = convertHtml(
        "<h1>T</h1><h1>U</h1><p><a href=\"#fn1\" class=\"footnote-ref\"><span id=\"fn1\">x</span></a></p>"
        "<nav><nav>a</nav></nav><div class=\"footnotes\"><div class=\"footnotes\">b</div></div>");
    ASSERT_TRUE(html.ok());
    EXPECT_EQ(html->html.find("<nav"), std::string::npos);
    std::string opf =
        "<package><manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"a\"/></spine></package>";
    // The chapter nests scene breaks and number spans, puts a note inside the first of two links
    // that cite it, and nests svg elements. The chapter heading and the rule must survive all of
    // this.
    std::string chapter =
        "<html><body><h1>One</h1><div class=\"scene-break\"><div class=\"scene-break\">*</div></div>"
        "<p>Text<a href=\"#n1\"><aside id=\"n1\" epub:type=\"footnote\">N</aside></a> and"
        "<a href=\"#n1\">again</a>.</p><span class=\"element-number\"><span class=\"chapter-number\">1</span></span>"
        "<svg><svg><image href=\"x.png\"/></svg></svg></body></html>";
    auto epub = convertEpub(epubOf({{"OPS/book.opf", opf}, {"OPS/a.xhtml", chapter}}));
    ASSERT_TRUE(epub.ok()) << epub.error();
    EXPECT_NE(epub->html.find("<h1>One</h1>"), std::string::npos) << epub->html;
    EXPECT_NE(epub->html.find("<hr>"), std::string::npos) << epub->html;
}

}  // namespace
}  // namespace orvelle::import
