// The OpenDocument reader: documents made in the test in the shape
// LibreOffice writes (automatic styles over named ones, list styles L1, L2 …),
// and files written by pandoc from tests/import/fixtures/*.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/odt.h"

namespace orvelle::import {
namespace {

// Namespace declarations pasted into the root element of every generated part (content, styles and
// meta), so each prefix the test parts use (office, style, text, table, draw, fo, xlink, dc, meta)
// is declared. Each entry begins with a space, which lets it follow the element name directly.
const char* ODF_NAMESPACES =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"";

// Named styles as LibreOffice's default template has them.
const std::string NAMED_STYLES =
    "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
    "<style:style style:name=\"Text_20_body\" style:display-name=\"Text body\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Quotations\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Heading\" style:family=\"paragraph\"><style:text-properties fo:font-weight=\"bold\"/>"
    "</style:style>"
    "<style:style style:name=\"Heading_20_2\" style:display-name=\"Heading 2\" style:family=\"paragraph\""
    " style:parent-style-name=\"Heading\"/>"
    "<style:style style:name=\"Title\" style:family=\"paragraph\" style:parent-style-name=\"Heading\"/>"
    "<style:style style:name=\"Subtitle\" style:family=\"paragraph\" style:parent-style-name=\"Heading\"/>"
    "<style:style style:name=\"Horizontal_20_Line\" style:display-name=\"Horizontal Line\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Poem\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Emphasis\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\"/>"
    "</style:style>"
    "<style:style style:name=\"Strong_20_Emphasis\" style:display-name=\"Strong Emphasis\" style:family=\"text\">"
    "<style:text-properties fo:font-weight=\"700\"/></style:style>";

// Automatic styles of the content, as LibreOffice names them.
const std::string AUTOMATIC_STYLES =
    "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
    "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"•\"/></text:list-style>"
    "<text:list-style style:name=\"L2\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"•\"/>"
    "</text:list-style>"
    "<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Quotations\"/>"
    "<style:style style:name=\"P2\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\">"
    "<style:text-properties fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"P3\" style:family=\"paragraph\" style:parent-style-name=\"Heading_20_2\"/>"
    "<style:style style:name=\"P4\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\""
    " style:list-style-name=\"L1\"/>"
    "<style:style style:name=\"P5\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\">"
    "<style:paragraph-properties fo:margin-left=\"1.27cm\"/></style:style>"
    "<style:style style:name=\"P6\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:paragraph-properties fo:border-bottom=\"0.06pt solid #000000\"/></style:style>"
    "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
    "</style:style>"
    "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\""
    " style:text-underline-style=\"solid\"/></style:style>"
    "<style:style style:name=\"T3\" style:family=\"text\" style:parent-style-name=\"Strong_20_Emphasis\">"
    "<style:text-properties fo:font-weight=\"normal\"/></style:style>";

// Holds the inputs makeOdt turns into a package. The text goes inside office:text of content.xml,
// and the meta inside office:meta of meta.xml. Tests either fill it directly, as the picture test
// does, or get it from withText.
struct OdtParts {
    std::string text;       // inside office:text
    std::string meta;       // inside office:meta
    // When false, makeOdt writes no meta.xml at all. That differs from an empty meta, which still
    // writes the part with an empty office:meta; OdtMeta checks both.
    bool withMeta = true;
    // Extra archive entries as name and bytes, added after the standard parts, for example
    // pictures the content refers to under Pictures/.
    std::vector<std::pair<std::string, std::string>> files;
};

std::string makeOdt(const OdtParts& parts);

// Fills only text, meta and withMeta, leaving files empty. The package then holds just mimetype,
// content.xml, styles.xml and, unless withMeta is false, meta.xml.
OdtParts withText(std::string text, std::string meta = "", bool withMeta = true) {
    OdtParts parts;
    parts.text = std::move(text);
    parts.meta = std::move(meta);
    parts.withMeta = withMeta;
    return parts;
}

// Writes mimetype first and stored rather than compressed, content.xml with AUTOMATIC_STYLES in
// its automatic-styles block, and styles.xml with NAMED_STYLES. An automatic style such as P3
// lives in one part while its parent Heading_20_2 lives in the other. The reader must join the two
// parts to find headings, quotes and list styles.
std::string makeOdt(const OdtParts& parts) {
    zip::Writer w;
    (void)w.add("mimetype", "application/vnd.oasis.opendocument.text", zip::Method::Store);
    (void)w.add("content.xml", std::string("<?xml version=\"1.0\"?><office:document-content") + ODF_NAMESPACES +
                                   "><office:automatic-styles>" + AUTOMATIC_STYLES +
                                   "</office:automatic-styles><office:body><office:text>" + parts.text +
                                   "</office:text></office:body></office:document-content>");
    (void)w.add("styles.xml", std::string("<?xml version=\"1.0\"?><office:document-styles") + ODF_NAMESPACES +
                                  "><office:styles>" + NAMED_STYLES + "</office:styles></office:document-styles>");
    // The meta part is skipped only on request. An empty parts.meta still produces a meta.xml with
    // an empty office:meta element.
    if (parts.withMeta)
        (void)w.add("meta.xml", std::string("<?xml version=\"1.0\"?><office:document-meta") + ODF_NAMESPACES +
                                    "><office:meta>" + parts.meta + "</office:meta></office:document-meta>");
    // Extra files take the writer's default method, unlike mimetype, and they come after the three
    // standard parts.
    for (const auto& [name, bytes] : parts.files) (void)w.add(name, bytes);
    return std::move(*w.finish());
}

// Wraps a fragment in a full package with default meta and returns the converted HTML. On failure
// it records the reader's error message through EXPECT_TRUE and returns an empty string, so the
// caller's comparison fails as well.
std::string textHTML(const std::string& text) {
    auto r = convertOdt(makeOdt(withText(text)));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r->html : "";
}

// The quote-style cases accept the name with a single space, with _20_ (how the named styles above
// encode a space, e.g. Text_20_body for "Text body"), with no separator, and lowercase with an
// underscore. A doubled space or the reversed word order is refused.
TEST(OdtStyleNames, QuoteAndHeadingStyles) {
    EXPECT_TRUE(odt::quoteStyleName("Quotations"));
    EXPECT_TRUE(odt::quoteStyleName("Block Text"));
    EXPECT_TRUE(odt::quoteStyleName("Block_20_Text"));
    EXPECT_TRUE(odt::quoteStyleName("BlockText"));
    EXPECT_TRUE(odt::quoteStyleName("block_text"));
    EXPECT_FALSE(odt::quoteStyleName("Block  Text"));
    EXPECT_FALSE(odt::quoteStyleName("Text Block"));
    // The heading level is read from the number after the word. Five spellings are shown: a space,
    // _20_, none, a number above six, and a doubled space.
    EXPECT_EQ(odt::headingStyleLevel("Heading 2"), 2);
    EXPECT_EQ(odt::headingStyleLevel("Heading_20_3"), 3);
    EXPECT_EQ(odt::headingStyleLevel("heading4"), 4);
    // A level above six is expected as 6, HTML's deepest heading.
    EXPECT_EQ(odt::headingStyleLevel("Heading 9"), 6);
    // A bare "Heading" has no number and gives 0, though NAMED_STYLES uses it as the bold parent
    // of Heading_20_2, Title and Subtitle.
    EXPECT_EQ(odt::headingStyleLevel("Heading"), 0);
    EXPECT_EQ(odt::headingStyleLevel("Heading  1"), 0);
}

TEST(OdtBlocks, ParagraphStylesGiveHeadingsQuotesAndTitleLines) {
    struct Case {
        std::string text;
        const char* html;
    };
    // An outline level of 7 is expected as h5, and a text:h with no level as h1. P3 names no level
    // itself and reaches h2 only through its parent Heading_20_2. Title and Subtitle become
    // classed paragraphs, not headings.
    const Case cases[] = {
        {"<text:h text:outline-level=\"2\">Storm</text:h>", "<h2>Storm</h2>"},
        {"<text:h text:outline-level=\"7\">Deep</text:h>", "<h5>Deep</h5>"},
        {"<text:h>Plain</text:h>", "<h1>Plain</h1>"},
        {"<text:p text:style-name=\"P3\">By style</text:p>", "<h2>By style</h2>"},
        {"<text:p text:style-name=\"Title\">The Keeper</text:p>"
         "<text:p text:style-name=\"Subtitle\">A Novel</text:p>",
         "<p class=\"doc-title\">The Keeper</p><p class=\"doc-subtitle\">A Novel</p>"},
        // Styles a converter names without defining them are read by name.
        {"<text:p text:style-name=\"Author\">Mara Quill</text:p><text:p text:style-name=\"Heading_20_3\">H</text:p>"
         "<text:p text:style-name=\"Block_20_Text\">Q</text:p>",
         "<p class=\"doc-author\">Mara Quill</p><h3>H</h3><blockquote><p>Q</p></blockquote>"},
        {"<text:p text:style-name=\"P1\">One</text:p><text:p text:style-name=\"Quotations\">Two</text:p>"
         "<text:p>Out</text:p><text:p text:style-name=\"P1\">Three</text:p>",
         "<blockquote><p>One</p><p>Two</p></blockquote><p>Out</p><blockquote><p>Three</p></blockquote>"},
        {"<text:p text:style-name=\"P2\">Leaning</text:p>", "<p><em>Leaning</em></p>"},
        {"<text:p/><text:p text:style-name=\"P2\"/>", "<p></p><p></p>"},
        {"<text:section><text:p>Inside</text:p><text:section><text:p>Deeper</text:p></text:section></text:section>",
         "<p>Inside</p><p>Deeper</p>"},
        {"<text:unknown-block><text:p>Kept</text:p></text:unknown-block>", "<p>Kept</p>"},
    };
    // Each failing case is labelled with its input fragment.
    for (const Case& c : cases) EXPECT_EQ(textHTML(c.text), c.html) << c.text;
}

TEST(OdtInline, SpansSpacesBreaksAndLinks) {
    struct Case {
        std::string text;
        const char* html;
    };
    // In these cases T1's bold gives strong. T2 sets both italic and underline, nesting the
    // underline span inside em. T3 inherits bold from Strong_20_Emphasis but sets font-weight
    // normal, so its own property wins and no strong appears.
    const Case cases[] = {
        {"<text:p>a <text:span text:style-name=\"T1\">bold</text:span> <text:span text:style-name=\"T2\">both"
         "</text:span></text:p>",
         "<p>a <strong>bold</strong> <em><span class=\"underline\">both</span></em></p>"},
        {"<text:p><text:span text:style-name=\"Emphasis\">named</text:span>"
         "<text:span text:style-name=\"Strong_20_Emphasis\">strong</text:span>"
         "<text:span text:style-name=\"T3\">unbolded</text:span></text:p>",
         "<p><em>named</em><strong>strong</strong>unbolded</p>"},
        {"<text:p>a<text:s text:c=\"3\"/>b<text:s/>c<text:tab/>d<text:line-break/>e</text:p>",
         "<p>a   b c d<br>e</p>"},
        {"<text:p>\n   Indented\n   source   text\n</text:p>", "<p>Indented source text</p>"},
        {"<text:p><text:a xlink:href=\"https://example.com/x?a=1&amp;b=2\">site</text:a> "
         "<text:a xlink:href=\"javascript:alert(1)\">bad</text:a> <text:a xlink:href=\"#Chapter\">inside</text:a></text:p>",
         "<p><a href=\"https://example.com/x?a=1&amp;b=2\">site</a> bad inside</p>"},
        {"<text:p>Kept<office:annotation><dc:creator>Ann</dc:creator><text:p>A comment</text:p></office:annotation>"
         " text<office:annotation-end/></text:p>",
         "<p>Kept text</p>"},
        {"<text:tracked-changes><text:changed-region><text:deletion><text:p>gone</text:p></text:deletion>"
         "</text:changed-region></text:tracked-changes><text:p>Now<text:change text:change-id=\"c1\"/></text:p>",
         "<p>Now</p>"},
        {"<text:p>Page <text:page-number>3</text:page-number><text:bookmark text:name=\"x\"/></text:p>",
         "<p>Page 3</p>"},
    };
    // As above, a failure prints the fragment that produced it.
    for (const Case& c : cases) EXPECT_EQ(textHTML(c.text), c.html) << c.text;
}

// Footnotes and endnotes are numbered separately, each counting from 1. The endnote's own citation
// "i" is expected as 1, so the printed citation text is not what gets used. Note bodies go into
// one ol after the text. A note's two paragraphs are joined with br, and inline styling inside
// notes is kept.
TEST(OdtNotes, FootnotesAndEndnotesBecomeNumberedReferences) {
    std::string text =
        "<text:p>One<text:note text:id=\"ftn1\" text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
        "<text:note-body><text:p>First <text:span text:style-name=\"T1\">line</text:span></text:p><text:p>second</text:p>"
        "</text:note-body></text:note> two<text:note text:note-class=\"endnote\"><text:note-citation>i</text:note-citation>"
        "<text:note-body><text:p>An endnote.</text:p></text:note-body></text:note></text:p>";
    // The link pairs are reciprocal: the reference carries id footnote-ref-1 and points at
    // footnote-1, which is the id of the matching li.
    EXPECT_EQ(textHTML(text),
              "<p>One<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup> two"
              "<sup><a href=\"#endnote-1\" id=\"endnote-ref-1\">1</a></sup></p>"
              "<ol><li id=\"footnote-1\">First <strong>line</strong><br>second</li>"
              "<li id=\"endnote-1\">An endnote.</li></ol>");
}

TEST(OdtLists, NumberedByTheListStyleDefinition) {
    struct Case {
        std::string text;
        const char* html;
    };
    // In this table, L2's bullet level gives ul and L1's numbered first level gives ol. An item's
    // two paragraphs are joined with a space here, where note paragraphs get br. Style names with
    // no definition are judged by their words. The paragraph style P4 carries list-style-name L1.
    const Case cases[] = {
        // L1 numbers its first level and bullets its second; the nested list
        // names no style and keeps the outer one.
        {"<text:list text:style-name=\"L1\"><text:list-item><text:p>one</text:p></text:list-item>"
         "<text:list-item><text:p>two</text:p><text:list><text:list-item><text:p>dot</text:p></text:list-item>"
         "</text:list></text:list-item></text:list>",
         "<ol><li>one</li><li>two<ul><li>dot</li></ul></li></ol>"},
        {"<text:list text:style-name=\"L2\"><text:list-item><text:p>a</text:p><text:p>b</text:p></text:list-item>"
         "</text:list>",
         "<ul><li>a b</li></ul>"},
        // No definition: the name decides.
        {"<text:list text:style-name=\"Numbering_20_123\"><text:list-item><text:p>n</text:p></text:list-item>"
         "</text:list>",
         "<ol><li>n</li></ol>"},
        {"<text:list text:style-name=\"List_20_1\"><text:list-item><text:p>b</text:p></text:list-item></text:list>",
         "<ul><li>b</li></ul>"},
        // The list style may come from the paragraph style.
        {"<text:list><text:list-item><text:p text:style-name=\"P4\">p</text:p></text:list-item></text:list>",
         "<ol><li>p</li></ol>"},
        // LibreOffice's split form: a list of only a deeper list, then a list
        // continuing the first, read as one list.
        {"<text:list xml:id=\"a\" text:style-name=\"L2\"><text:list-item><text:p>rope</text:p></text:list-item>"
         "</text:list><text:list text:style-name=\"L1\"><text:list-item><text:list><text:list-item><text:p>dot</text:p>"
         "</text:list-item></text:list></text:list-item></text:list>"
         "<text:list text:continue-list=\"a\" text:style-name=\"L2\"><text:list-item><text:p>bread</text:p>"
         "</text:list-item></text:list>",
         "<ul><li>rope<ul><li>dot</li></ul></li><li>bread</li></ul>"},
        // A numbered list continued after other text goes on counting; a
        // bulleted one of another style stands alone.
        {"<text:list text:style-name=\"L1\"><text:list-item><text:p>1</text:p></text:list-item></text:list><text:p>x</text:p>"
         "<text:list text:continue-numbering=\"true\" text:style-name=\"L1\"><text:list-item><text:p>2</text:p>"
         "</text:list-item></text:list><text:list text:continue-numbering=\"true\" text:style-name=\"L2\">"
         "<text:list-item><text:p>b</text:p></text:list-item></text:list>",
         "<ol><li>1</li></ol><p>x</p><ol data-cont=\"1\"><li>2</li></ol><ul><li>b</li></ul>"},
        // Empty items are skipped; numbered headings are headings.
        {"<text:list text:style-name=\"L2\"><text:list-item><text:p/></text:list-item>"
         "<text:list-item><text:h text:outline-level=\"1\">Chapter Head</text:h></text:list-item>"
         "<text:list-item><text:p>after</text:p></text:list-item></text:list>",
         "<h1>Chapter Head</h1><ul><li>after</li></ul>"},
    };
    // A failure prints the list fragment that produced it.
    for (const Case& c : cases) EXPECT_EQ(textHTML(c.text), c.html) << c.text;
}

// Verse and scene breaks as OpenDocument holds them.
TEST(OdtBlocks, VerseAndHorizontalLines) {
    // The verse cases include consecutive Poem paragraphs, which share one verse blockquote. A
    // line break also makes P5 (indented by margin-left) and Quotations paragraphs into verse, as
    // it does for an unstyled paragraph with two breaks. Without a break, P5 is only a paragraph.
    struct Case {
        std::string text;
        const char* html;
    };
    // For rules, an empty Horizontal_20_Line paragraph becomes hr. P6 holds only a bottom border:
    // empty it gives hr, but with text the paragraph is kept and the rule is not.
    const Case cases[] = {
        {"<text:p text:style-name=\"Poem\">Roses</text:p><text:p text:style-name=\"Poem\">Violets</text:p>",
         "<blockquote class=\"verse\"><p>Roses</p><p>Violets</p></blockquote>"},
        {"<text:p text:style-name=\"P5\">One<text:line-break/>Two</text:p>",
         "<blockquote class=\"verse\"><p>One<br>Two</p></blockquote>"},
        {"<text:p text:style-name=\"Quotations\">Eve<text:line-break/>spoke</text:p>",
         "<blockquote class=\"verse\"><p>Eve<br>spoke</p></blockquote>"},
        {"<text:p>I am,<text:line-break/>Yours,<text:line-break/>M. W.</text:p>",
         "<blockquote class=\"verse\"><p>I am,<br>Yours,<br>M. W.</p></blockquote>"},
        // Set in without broken lines it is only an indented paragraph.
        {"<text:p text:style-name=\"P5\">Just indented.</text:p>", "<p>Just indented.</p>"},
        {"<text:p>A</text:p><text:p text:style-name=\"Horizontal_20_Line\"/><text:p>B</text:p>",
         "<p>A</p><hr><p>B</p>"},
        {"<text:p>A</text:p><text:p text:style-name=\"P6\"/><text:p text:style-name=\"P6\">Ruled text</text:p>",
         "<p>A</p><hr><p>Ruled text</p>"},
    };
    // A failure prints the fragment that produced it.
    for (const Case& c : cases) EXPECT_EQ(textHTML(c.text), c.html) << c.text;
}

// Lists nested deeper than a page can show are flattened into the deepest
// level kept: every item's text arrives, in order, however deep the nesting.
TEST(OdtLists, DeepNestingIsFlattenedNotLost) {
    // Each depth opens that many L2 lists, one item per level, and then closes them all. 20000
    // levels also exercises the reader on very deep input.
    for (int depth : {12, 60, 20000}) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<text:list text:style-name=\"L2\"><text:list-item><text:p>item" + std::to_string(i) + "</text:p>";
        for (int i = 0; i < depth; ++i) text += "</text:list-item></text:list>";
        // The search for item i starts where item i-1 was found, so items must appear in document
        // order. The trailing "<" after the number matters: without it, a search for item1 would
        // also match item10 through item19.
        std::string html = textHTML(text);
        std::size_t at = 0;
        for (int i = 0; i < depth; ++i) {
            at = html.find("<li>item" + std::to_string(i) + "<", at);
            // ASSERT stops this depth at the first missing item, so a single loss does not report
            // every later item as well.
            ASSERT_NE(at, std::string::npos) << "depth " << depth << ": item " << i << " lost";
        }
        // Each kept level opens one list.
        int lists = 0;
        // Starting each search at p + 1 moves past the match just counted. The loop ends when find
        // returns npos.
        for (std::size_t p = html.find("<ul>"); p != std::string::npos; p = html.find("<ul>", p + 1)) ++lists;
        // Every depth tested exceeds nine, so the expected count is 9 each time: for depth 12,
        // items 9, 10 and 11 land in the ninth list.
        EXPECT_EQ(lists, std::min(depth, 9)) << depth;
    }
}

// The header row sits in table-header-rows and becomes thead with th. The next row lies outside
// table-rows and the last one inside it, yet both end up in tbody. The spanned cell gets colspan 2
// and its covered cell vanishes. The cell's empty middle paragraph is dropped, leaving one br
// between "two" and "lines".
TEST(OdtTables, HeaderRowsSpansAndCellLines) {
    std::string text =
        "<table:table><table:table-column/><table:table-column/>"
        "<table:table-header-rows><table:table-row><table:table-cell><text:p>Hour</text:p></table:table-cell>"
        "<table:table-cell><text:p>Light</text:p></table:table-cell></table:table-row></table:table-header-rows>"
        "<table:table-row><table:table-cell table:number-columns-spanned=\"2\"><text:p>Both</text:p></table:table-cell>"
        "<table:covered-table-cell/></table:table-row>"
        "<table:table-rows><table:table-row><table:table-cell><text:p>two</text:p><text:p/><text:p>lines</text:p>"
        "</table:table-cell><table:table-cell/></table:table-row></table:table-rows></table:table>";
    EXPECT_EQ(textHTML(text),
              "<table><thead><tr><th>Hour</th><th>Light</th></tr></thead>"
              "<tbody><tr><td colspan=\"2\">Both</td></tr><tr><td>two<br>lines</td><td></td></tr></tbody></table>");
}

TEST(OdtPictures, FramesFromThePicturesFolder) {
    // The picture is the eight-byte PNG signature followed by a short word. Its base64 appears in
    // the expected data URI.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    OdtParts parts;
    // Four frames are tried. The first offers a PNG followed by an alternative image that is not
    // in the archive, and only the PNG is used; its draw:name becomes alt, with the ampersand
    // escaped again. An EMF that is in the archive and a remote address each leave an empty
    // paragraph. A text box's paragraph is kept as text.
    parts.text = "<text:p><draw:frame draw:name=\"Lamp &amp; room\"><draw:image xlink:href=\"Pictures/lamp.png\"/>"
                 "<draw:image xlink:href=\"Pictures/lamp.svm\"/></draw:frame></text:p>"
                 "<text:p><draw:frame draw:name=\"Chart\"><draw:image xlink:href=\"Pictures/chart.emf\"/></draw:frame></text:p>"
                 "<text:p><draw:frame draw:name=\"Web\"><draw:image xlink:href=\"https://example.com/a.png\"/></draw:frame></text:p>"
                 "<text:p><draw:frame draw:name=\"Box\"><draw:text-box><text:p>Boxed</text:p></draw:text-box></draw:frame></text:p>";
    // Only these two pictures are packed. The frame's second image and the remote one have nothing
    // in the archive.
    parts.files = {{"Pictures/lamp.png", png}, {"Pictures/chart.emf", "EMF"}};
    auto r = convertOdt(makeOdt(parts));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->html, "<p><img src=\"data:image/png;base64,iVBORw0KGgpwaXhlbHM=\" alt=\"Lamp &amp; room\"></p>"
                       "<p></p><p></p><p>Boxed</p>");
}

// With both present, initial-creator is preferred to creator for the author. creator is used when
// it is the only one. An empty meta leaves title and author empty.
TEST(OdtMeta, TitleAndAuthor) {
    struct Case {
        std::string meta;
        const char* title;
        const char* author;
    };
    const Case cases[] = {
        {"<dc:title>The Keeper</dc:title><meta:initial-creator>Mara Quill</meta:initial-creator>"
         "<dc:creator>Ed Itor</dc:creator>",
         "The Keeper", "Mara Quill"},
        {"<dc:creator>Ed Itor</dc:creator>", "", "Ed Itor"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        auto r = convertOdt(makeOdt(withText("<text:p>x</text:p>", c.meta)));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->title, c.title);
        EXPECT_EQ(r->author, c.author);
    }
    // A package with no meta.xml still converts, with an empty title.
    auto noMeta = convertOdt(makeOdt(withText("<text:p>x</text:p>", "", false)));
    ASSERT_TRUE(noMeta.ok());
    EXPECT_EQ(noMeta->title, "");
}

// A chapter-like paragraph becomes h1 in a document without headings. Once a real heading exists,
// the same kind of line stays an ordinary paragraph.
TEST(OdtChapters, ChapterLinesArePromotedOnlyWithoutHeadings) {
    EXPECT_EQ(textHTML("<text:p>CHAPTER 7.</text:p><text:p>Text.</text:p>"), "<h1>CHAPTER 7.</h1><p>Text.</p>");
    EXPECT_EQ(textHTML("<text:h>Opening</text:h><text:p>Chapter 1</text:p>"), "<h1>Opening</h1><p>Chapter 1</p>");
}

// The last two broken packages differ: one ends inside office:body, and the other has a body but
// no office:text. Both get the same damaged-text sentence.
TEST(OdtFailures, BrokenFilesGetASentence) {
    zip::Writer noContent;
    (void)noContent.add("mimetype", "application/vnd.oasis.opendocument.text");
    zip::Writer broken;
    (void)broken.add("content.xml", "<office:document-content><office:body>");
    zip::Writer noText;
    (void)noText.add("content.xml", "<office:document-content><office:body/></office:document-content>");
    std::string good = makeOdt(withText("<text:p>x</text:p>"));
    struct Case {
        std::string bytes;
        const char* sentence;
    };
    // Cutting a good package to a third is only required to fail with some message, so nullptr
    // stands for "any non-empty error".
    const Case cases[] = {
        {"not a zip at all", "That file isn’t a zip archive."},
        {good.substr(0, good.size() / 3), nullptr},
        {std::move(*noContent.finish()), "That file isn’t an OpenDocument text: it has no text part."},
        {std::move(*broken.finish()), "That OpenDocument text is damaged: its text can’t be read."},
        {std::move(*noText.finish()), "That OpenDocument text is damaged: its text can’t be read."},
    };
    for (const Case& c : cases) {
        auto r = convertOdt(c.bytes);
        // Every case must fail; only the wording is checked case by case.
        ASSERT_FALSE(r.ok());
        if (c.sentence) EXPECT_EQ(r.error(), c.sentence);
        else EXPECT_FALSE(r.error().empty());
    }
}

// 20000 nested sections around a paragraph, then 20000 nested spans inside one paragraph. Both
// words must reach the HTML, so block nesting and inline nesting are each read through to the
// bottom.
TEST(OdtDepth, DeeplyNestedElementsDoNotExhaustTheStack) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<text:section>";
    text += "<text:p>deep</text:p>";
    for (int i = 0; i < 20000; ++i) text += "</text:section>";
    text += "<text:p>";
    for (int i = 0; i < 20000; ++i) text += "<text:span>";
    text += "inline";
    for (int i = 0; i < 20000; ++i) text += "</text:span>";
    text += "</text:p>";
    std::string html = textHTML(text);
    EXPECT_NE(html.find("deep"), std::string::npos);
    EXPECT_NE(html.find("inline"), std::string::npos);
}

// Reads a fixture in binary from the source tree's tests/import/fixtures. A file that cannot be
// opened yields an empty string, which the tests' ok() assertions then report.
std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(ORVELLE_SOURCE_DIR) / "tests/import/fixtures" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parts of the output are checked by substring, not the whole HTML. The title and author come both
// from metadata and from the classed title lines at the top. In this file the outer list is
// bulleted and the nested and following ones numbered.
TEST(OdtFiles, PandocManuscriptComesThroughWhole) {
    auto r = convertOdt(fixture("manuscript.odt"));
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string& html = r->html;
    auto has = [&](const std::string& part) { return html.find(part) != std::string::npos; };
    EXPECT_EQ(r->title, "The Lighthouse Keeper");
    EXPECT_EQ(r->author, "Mara Quill");
    EXPECT_TRUE(has("<p class=\"doc-title\">The Lighthouse Keeper</p><p class=\"doc-author\">Mara Quill</p>"));
    EXPECT_TRUE(has("<h1>Chapter One: The Storm</h1>"));
    EXPECT_TRUE(has("<h1>Chapter Two</h1>"));
    EXPECT_TRUE(has("The wind came <em>off the sea</em> at dusk, and <strong>Elena</strong> counted the "
                    "small capitals on the chart.<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup> "
                    "She <span class=\"underline\">underlined</span> the date."));
    EXPECT_TRUE(has("<blockquote><p>The sea gives, and the sea takes.</p></blockquote>"));
    // Automatic list styles: L1 bullets, L2 and L3 numbers.
    EXPECT_TRUE(has("<ul><li>rope</li><li>lantern<ol><li>wick</li><li>oil</li></ol></li><li>bread</li></ul>"
                    "<ol><li>First watch</li><li>Second watch</li></ol>"));
    EXPECT_TRUE(has("<table><thead><tr><th>Hour</th><th>Light</th></tr></thead><tbody><tr><td>Nine</td>"
                    "<td>Lit</td></tr><tr><td>Ten</td><td>Dim</td></tr></tbody></table>"));
    // Only the start of the data URI is checked, so any PNG bytes after the signature pass.
    EXPECT_TRUE(has("<img src=\"data:image/png;base64,iVBORw0KGgo"));
    EXPECT_TRUE(has("See <a href=\"https://example.com/almanac\">the almanac</a> for tides."));
    EXPECT_TRUE(has("<li id=\"footnote-1\">The storm of <em>1887</em>, the worst on record.</li>"));
    EXPECT_TRUE(has("<li id=\"footnote-2\">An endnote-like aside.</li>"));
}

// Same story as the fixture above, written with tracked changes, a comment and list styles split
// and continued. The substrings checked overlap, so the two readers' paths can be compared.
TEST(OdtFiles, LibreOfficeManuscriptComesThroughWhole) {
    auto r = convertOdt(fixture("lo-manuscript.odt"));
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string& html = r->html;
    auto has = [&](const std::string& part) { return html.find(part) != std::string::npos; };
    EXPECT_EQ(r->title, "The Lighthouse Keeper");
    EXPECT_TRUE(has("<p class=\"doc-title\">The Lighthouse Keeper</p><p class=\"doc-author\">Mara Quill</p>"
                    "<h1>Chapter One: The Storm</h1>"));
    EXPECT_TRUE(has("The wind came <em>off the sea</em> at dusk, and <strong>Elena</strong> counted the "
                    "small capitals on the chart.<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup> "
                    "She <span class=\"underline\">underlined</span> the date."));
    // The deleted word lives in the tracked-changes region, the comment in an annotation: neither is text.
    EXPECT_TRUE(has("<p>Her new lamp was lit.</p><p>The tide turned at nine.</p>"));
    EXPECT_TRUE(has("<blockquote><p>The sea gives, and the sea takes.</p></blockquote>"));
    // List styles WWNum1001 (bullets, though the name says "num") and WWNum1003 (numbers), the
    // nested list split out and the rest continued.
    EXPECT_TRUE(has("<ul><li>rope</li><li>lantern<ol><li>wick</li><li>oil</li></ol></li><li>bread</li></ul>"
                    "<ol><li>First watch</li><li>Second watch</li></ol>"));
    // Only the header of the table is checked here.
    EXPECT_TRUE(has("<thead><tr><th>Hour</th><th>Light</th></tr></thead>"));
    EXPECT_TRUE(has("<img src=\"data:image/png;base64,iVBORw0KGgo"));
    // The reference in chapter two is numbered 2, so footnote numbering runs across chapters
    // rather than restarting at each heading.
    EXPECT_TRUE(has("<h1>Chapter Two</h1><p>See <a href=\"https://example.com/almanac\">the almanac</a> for tides."
                    "<sup><a href=\"#footnote-2\" id=\"footnote-ref-2\">2</a></sup></p>"));
    EXPECT_TRUE(has("<li id=\"footnote-1\">The storm of <em>1887</em>, the worst on record.</li>"));
}

// The fixture has no heading styles, so both chapter lines are promoted to h1, including one with
// a subtitle after a colon. The whole HTML is compared, so nothing else may appear.
TEST(OdtFiles, ChapterLinesWithoutHeadingStyles) {
    auto r = convertOdt(fixture("chapters.odt"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->html, "<h1>Chapter 1</h1><p>The first morning was grey.</p>"
                       "<h1>Chapter 2: The Boat</h1><p>The boat came in at noon.</p>");
}

}  // namespace
}  // namespace orvelle::import
