// The Word reader on small documents made in the test: the style map, the
// program's own conversation and written-note lines, character styles,
// lists, tables, notes, review marks, properties, pictures and failures.
#include <gtest/gtest.h>

#include <string>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/import/convert.h"
#include "tests/import/docx_fixture.h"

namespace orvelle::import {
namespace {

using namespace testing;

// A fixed import time passed to every conversion. It shows up as data-at on review marks and as
// the time of a comment that has no date.
constexpr std::int64_t IMPORT_MS = 1700000000000;

// Builds the package with makeDocx and converts it at the fixed time. A failure records a test
// failure and returns an empty ConvertResult, so the checks that follow fail on empty fields
// instead of crashing.
ConvertResult convert(const DocxParts& parts) {
    auto r = convertDocx(makeDocx(parts), ConvertOptions{IMPORT_MS});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : ConvertResult{};
}

// Convenience wrapper for tests that only care about the body HTML produced from a body and an
// optional styles part.
std::string bodyHTML(const std::string& body, const std::string& styles = "") {
    DocxParts parts;
    parts.body = body;
    parts.styles = styles;
    return convert(parts).html;
}

// Each case defines one style with id S1 and the given display name, so the mapping is driven by
// the name alone. Names with either program prefix give the same markup, heading names match in
// either case ("heading 2"), and an unknown name falls back to a plain paragraph.
TEST(DocxStyleMap, ParagraphStylesBecomeBookMarkup) {
    struct Case {
        const char* style;
        const char* html;
    };
    const Case cases[] = {
        {"Quote", "<blockquote><p>Words here</p></blockquote>"},
        {"Intense Quote", "<blockquote><p>Words here</p></blockquote>"},
        {"Vellum Block Quote", "<blockquote><p>Words here</p></blockquote>"},
        {"Title", "<p class=\"doc-title\">Words here</p>"},
        {"Subtitle", "<p class=\"doc-subtitle\">Words here</p>"},
        {"Author", "<p class=\"doc-author\">Words here</p>"},
        {"Date", "<p class=\"doc-date\">Words here</p>"},
        {"Orvelle Verse", "<blockquote class=\"verse\"><p>Words here</p></blockquote>"},
        {"Orvelle Attribution", "<p class=\"attribution\">Words here</p>"},
        {"Vellum Flush Left", "<div class=\"center left\"><p>Words here</p></div>"},
        {"Orvelle Centered Text", "<div class=\"center\"><p>Words here</p></div>"},
        {"Orvelle Text Conversation", "<div class=\"texts\"><p class=\"them\">Words here</p></div>"},
        {"Orvelle Code", "<pre class=\"code\">Words here</pre>"},
        {"Vamel Code", "<pre class=\"code\">Words here</pre>"},
        {"Orvelle Callout Title", "<div class=\"callout\"><p class=\"callout-title\">Words here</p></div>"},
        {"Vamel Callout", "<div class=\"callout\"><p>Words here</p></div>"},
        {"Vellum Written Note", "<div class=\"note\"><p>Words here</p></div>"},
        {"Orvelle Inline Image", "<p class=\"inline-image\">Words here</p>"},
        {"Orvelle Element Subtitle", "<p class=\"el-subtitle\">Words here</p>"},
        {"Vellum Element Author", "<p class=\"el-author\">Words here</p>"},
        {"Orvelle Hidden Heading", "<h1 class=\"hidden-heading\">Words here</h1>"},
        {"Heading 3", "<h3>Words here</h3>"},
        {"heading 2", "<h2>Words here</h2>"},
        {"Some Style Of The Author", "<p>Words here</p>"},
    };
    for (const Case& c : cases) {
        std::string styles = paragraphStyle("S1", c.style);
        EXPECT_EQ(bodyHTML(styled("Words here", "S1"), styles), c.html) << c.style;
    }
    // Without a styles part the style id is all there is.
    EXPECT_EQ(bodyHTML(styled("Words here", "Heading2")), "<h2>Words here</h2>");
}

// Neighbouring paragraphs of one block style share a single container, and a plain paragraph
// between them ends it. Code lines are joined with a newline inside one pre element instead of
// becoming separate paragraphs.
TEST(DocxStyleMap, ConsecutiveStyledParagraphsShareOneBlock) {
    std::string styles = paragraphStyle("Q", "Quote") + paragraphStyle("C", "Orvelle Code") +
                         paragraphStyle("V", "Orvelle Verse");
    EXPECT_EQ(bodyHTML(styled("One", "Q") + styled("Two", "Q") + para("Between") + styled("Three", "Q"), styles),
              "<blockquote><p>One</p><p>Two</p></blockquote><p>Between</p><blockquote><p>Three</p></blockquote>");
    EXPECT_EQ(bodyHTML(styled("let x = 1;", "C") + styled("print(x)", "C"), styles),
              "<pre class=\"code\">let x = 1;\nprint(x)</pre>");
    // A quote and a verse side by side stay two blocks.
    EXPECT_EQ(bodyHTML(styled("Said", "Q") + styled("Sung", "V"), styles),
              "<blockquote><p>Said</p></blockquote><blockquote class=\"verse\"><p>Sung</p></blockquote>");
}

// Conversation lines: a short paragraph that is bold throughout becomes the contact line, a left
// indent of 2880 marks the user's own message as "me", and an unindented line is "them". A long
// bold paragraph is too long to be a name, so it stays "them" with its bold kept.
TEST(DocxWordLines, ConversationAndNoteLayoutGiveFinerStyles) {
    std::string styles = paragraphStyle("Convo", "Orvelle Text Conversation") +
                         paragraphStyle("Note", "Orvelle Written Note");
    std::string body = para("Mum", "<w:pStyle w:val=\"Convo\"/>", "<w:b/>") + styled("Are you home?", "Convo") +
                       styled("On my way", "Convo", "<w:ind w:left=\"2880\"/>") +
                       para("This whole message is bold and long enough that it is not a name at all",
                            "<w:pStyle w:val=\"Convo\"/>", "<w:b/>");
    EXPECT_EQ(bodyHTML(body, styles),
              "<div class=\"texts\"><p class=\"contact\"><strong>Mum</strong></p><p class=\"them\">Are you home?</p>"
              "<p class=\"me\">On my way</p><p class=\"them\"><strong>This whole message is bold and long enough "
              "that it is not a name at all</strong></p></div>");

    // Written-note lines: firstLine 0 gives data-nal "left", right and centre justification give
    // "right" and "center", and a start indent of 3000 gives "deep". A line with none of these
    // gets no attribute.
    std::string note = styled("Dear Tom,", "Note", "<w:ind w:firstLine=\"0\"/>") +
                       styled("I miss the sea.", "Note") + styled("Yours,", "Note", "<w:jc w:val=\"right\"/>") +
                       styled("Ann", "Note", "<w:ind w:start=\"3000\"/>") +
                       styled("P.S.", "Note", "<w:jc w:val=\"center\"/>");
    EXPECT_EQ(bodyHTML(note, styles),
              "<div class=\"note\"><p data-nal=\"left\">Dear Tom,</p><p>I miss the sea.</p>"
              "<p data-nal=\"right\">Yours,</p><p data-nal=\"deep\">Ann</p><p data-nal=\"center\">P.S.</p></div>");

    // The older program's style names are read when the new ones are absent.
    std::string older = paragraphStyle("VC", "Vellum Text Conversation");
    EXPECT_EQ(bodyHTML(styled("Sent", "VC", "<w:ind w:left=\"2880\"/>"), older),
              "<div class=\"texts\"><p class=\"me\">Sent</p></div>");
}

// Centring set directly on a paragraph in Normal, Body Text or no style gives a centred block, and
// neighbouring centred paragraphs share it.
TEST(DocxStyleMap, DirectlyCentredPlainParagraphsBecomeCentredBlocks) {
    std::string styles = paragraphStyle("Normal", "Normal") + paragraphStyle("BodyText", "Body Text") +
                         paragraphStyle("Mine", "Letterhead");
    std::string center = "<w:jc w:val=\"center\"/>";
    EXPECT_EQ(bodyHTML(para("The End", center), styles), "<div class=\"center\"><p>The End</p></div>");
    EXPECT_EQ(bodyHTML(styled("The End", "BodyText", center) + styled("for now", "Normal", center), styles),
              "<div class=\"center\"><p>The End</p><p>for now</p></div>");
    // A scene break, an empty line and a paragraph of the author's own style stay paragraphs.
    EXPECT_EQ(bodyHTML(para("* * *", center) + "<w:p><w:pPr>" + center + "</w:pPr></w:p>" +
                           styled("Acme Ltd", "Mine", center),
                       styles),
              "<p>* * *</p><p></p><p>Acme Ltd</p>");
}

// Character styles are mapped by display name. A style with no run properties, like Strong, acts
// through its name; styles such as Whisper and Loud give the formatting set in their own
// properties. Heading 1 Char and Author's Voice carry bold or italic, yet the cases expect plain
// text from them.
TEST(DocxRuns, FormattingAndCharacterStyles) {
    std::string styles = characterStyle("SC", "Orvelle Small Caps") + characterStyle("Mono", "Vellum Monospace") +
                         characterStyle("Sans", "Orvelle Sans Serif") + characterStyle("Whisper", "Whisper", "<w:i/>") +
                         characterStyle("Loud", "Loud", "<w:b/><w:i/>") +
                         characterStyle("H1C", "Heading 1 Char", "<w:b/>") +
                         characterStyle("Quoted", "Author's Voice", "<w:i/>") +
                         characterStyle("Strong", "Strong") + characterStyle("Emph", "Emphasis", "<w:i/>");
    // A single run with the given run properties and text.
    auto run = [](const std::string& text, const std::string& rPr) {
        return "<w:r><w:rPr>" + rPr + "</w:rPr><w:t>" + text + "</w:t></w:r>";
    };
    auto styledRun = [&](const std::string& text, const std::string& id) {
        return run(text, "<w:rStyle w:val=\"" + id + "\"/>");
    };
    struct Case {
        std::string runs;
        const char* html;
    };
    // Off values (w:b val 0, w:u none) give no markup. When both are set, strong wraps em. A tab
    // is kept as a tab character, a line break becomes br, and a page break at the end of a run
    // leaves nothing behind.
    const Case cases[] = {
        {run("a", "<w:i/>"), "<em>a</em>"},
        {run("a", "<w:b/><w:i/>"), "<strong><em>a</em></strong>"},
        {run("a", "<w:b w:val=\"0\"/>"), "a"},
        {run("a", "<w:u w:val=\"single\"/>"), "<span class=\"underline\">a</span>"},
        {run("a", "<w:u w:val=\"none\"/>"), "a"},
        {run("a", "<w:smallCaps/>"), "<span class=\"smallcaps\">a</span>"},
        {run("a", "<w:strike/>"), "<s>a</s>"},
        {run("a", "<w:vertAlign w:val=\"superscript\"/>"), "<sup>a</sup>"},
        {styledRun("a", "SC"), "<span class=\"smallcaps\">a</span>"},
        {styledRun("a", "Mono"), "<span class=\"mono\">a</span>"},
        {styledRun("a", "Sans"), "<span class=\"sans\">a</span>"},
        {styledRun("a", "Whisper"), "<em>a</em>"},
        {styledRun("a", "Loud"), "<strong><em>a</em></strong>"},
        {styledRun("a", "Strong"), "<strong>a</strong>"},
        // Word's own Emphasis style carries its italic in the style alone.
        {styledRun("a", "Emph"), "<em>a</em>"},
        {styledRun("a", "H1C"), "a"},
        {styledRun("a", "Quoted"), "a"},
        // Neighbouring runs of the same formatting are one element.
        {run("a", "<w:i/>") + run("b", "<w:i/>"), "<em>ab</em>"},
        {"<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"page\"/></w:r>", "a\tb<br>c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyHTML("<w:p>" + c.runs + "</w:p>", styles), std::string("<p>") + c.html + "</p>") << c.runs;
}

TEST(DocxLinks, HyperlinksAndFieldsKeepWebAddressesAndPlaces) {
    DocxParts parts;
    // Two external hyperlink relationships: an ordinary web address whose escaped ampersand must
    // stay escaped in the output, and a javascript: target.
    parts.rels =
        "<Relationship Id=\"rL\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\""
        " Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rJ\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\""
        " Target=\"javascript:alert(1)\" TargetMode=\"External\"/>";
    parts.body =
        "<w:p><w:hyperlink r:id=\"rL\"><w:r><w:t>site</w:t></w:r></w:hyperlink> "
        "<w:hyperlink r:id=\"rJ\"><w:r><w:t>bad</w:t></w:r></w:hyperlink>"
        "<w:hyperlink w:anchor=\"_Toc1\"><w:r><w:t>inside</w:t></w:r></w:hyperlink></w:p>"
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
        "<w:r><w:instrText xml:space=\"preserve\"> HYPERLINK \"mailto:me@example.com\" \\o \"Mail\" </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>mail me</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
        "<w:p><w:fldSimple w:instr=\" HYPERLINK https://example.org \"><w:r><w:t>simple</w:t></w:r></w:fldSimple></w:p>";
    // The javascript: link is dropped and only its text "bad" is kept. An internal anchor becomes
    // #bookmark- followed by the anchor name, a complex HYPERLINK field yields a link whose text
    // is the field result and which ignores the \o switch, and the PAGE field keeps its cached
    // result 7 as plain text. The bare space between the first two hyperlinks lies outside any run
    // and does not appear.
    EXPECT_EQ(convert(parts).html,
              "<p><a href=\"https://example.com/a?b=1&amp;c=2\">site</a>bad<a href=\"#bookmark-_Toc1\">inside</a></p>"
              "<p><a href=\"mailto:me@example.com\">mail me</a>7</p>"
              "<p><a href=\"https://example.org\">simple</a></p>");
}

TEST(DocxLists, NumberedAndBulletedLevelsNest) {
    DocxParts parts;
    // numId 1 uses abstract 0 (bullet, then decimal at level 1), numId 2 uses abstract 1
    // (decimal), and numId 3 uses abstract 2 (lower letters at level 1). numId 4 reuses abstract 1
    // but overrides level 0 to bullet.
    parts.numbering =
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/></w:num>"
        "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"><w:lvl w:ilvl=\"0\">"
        "<w:numFmt w:val=\"bullet\"/></w:lvl></w:lvlOverride></w:num>";
    parts.styles = paragraphStyle("LB", "List Bullet",
                                  "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>");
    auto item = [](const std::string& text, int num, int level) {
        return para(text, "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                              std::to_string(num) + "\"/></w:numPr>");
    };
    // A numbered sub-list under a bullet, its items from two numbering
    // definitions (Word files from converters give each level its own).
    parts.body = item("rope", 1, 0) + item("lantern", 1, 0) + item("wick", 3, 1) + item("oil", 1, 1) +
                 item("bread", 1, 0) + para("Then:") + item("first", 2, 0) + item("second", 2, 0) +
                 styled("by style", "LB") + item("override", 4, 0) +
                 para("none", "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"0\"/></w:numPr>");
    // Traced: wick (numId 3, level 1, letters) and oil (numId 1, level 1, decimal) share one
    // ordered sub-list under lantern. The plain "Then:" ends the bullets. "by style" takes numId 1
    // at level 0 from List Bullet, and override shares its bullet list. numId 0 means no
    // numbering, so "none" stays a paragraph.
    EXPECT_EQ(convert(parts).html,
              "<ul><li>rope</li><li>lantern<ol><li>wick</li><li>oil</li></ol></li><li>bread</li></ul>"
              "<p>Then:</p><ol><li>first</li><li>second</li></ol><ul><li>by style</li><li>override</li></ul>"
              "<p>none</p>");
}

TEST(DocxTables, HeaderRowsSpansAndMergedCells) {
    // A cell with the given cell properties holding one paragraph; the tcPr element is always
    // written, even when empty.
    auto cell = [](const std::string& text, const std::string& tcPr = "") {
        return "<w:tc><w:tcPr>" + tcPr + "</w:tcPr>" + para(text) + "</w:tc>";
    };
    DocxParts parts;
    parts.body = "<w:tbl><w:tr><w:trPr><w:tblHeader/></w:trPr>" + cell("Hour") + cell("Light") + cell("Note") +
                 "</w:tr><w:tr>" + cell("Nine", "<w:vMerge w:val=\"restart\"/>") +
                 cell("Lit", "<w:gridSpan w:val=\"2\"/>") + "</w:tr><w:tr>" + cell("", "<w:vMerge/>") +
                 cell("Dim") + "<w:tc>" + para("two") + para("lines") + "</w:tc></w:tr></w:tbl>";
    // A tblHeader row becomes thead with th cells. A vMerge restart and its continuation become
    // one cell with rowspan 2, and the continuation cell leaves no td of its own. gridSpan 2 gives
    // colspan 2, and a cell's two paragraphs both stay inside it.
    EXPECT_EQ(convert(parts).html,
              "<table><thead><tr><th><p>Hour</p></th><th><p>Light</p></th><th><p>Note</p></th></tr></thead>"
              "<tbody><tr><td rowspan=\"2\"><p>Nine</p></td><td colspan=\"2\"><p>Lit</p></td></tr>"
              "<tr><td><p>Dim</p></td><td><p>two</p><p>lines</p></td></tr></tbody></table>");
}

TEST(DocxNotes, FootnotesAndEndnotesBecomeNumberedReferences) {
    DocxParts parts;
    parts.footnotes = "<w:footnote w:id=\"7\">" + para("Never cited.") + "</w:footnote>" +
                      "<w:footnote w:id=\"9\"><w:p><w:r><w:t>Second </w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
                      "<w:t>foot</w:t></w:r></w:p></w:footnote>";
    parts.endnotes = "<w:endnote w:id=\"2\">" + para("An endnote.") + "</w:endnote>";
    parts.body = "<w:p><w:r><w:t>One</w:t></w:r><w:r><w:footnoteReference w:id=\"9\"/></w:r>"
                 "<w:r><w:t> two</w:t></w:r><w:r><w:endnoteReference w:id=\"2\"/></w:r>"
                 "<w:r><w:footnoteReference w:id=\"44\"/></w:r></w:p>";
    // Notes are numbered in the order the text refers to them, with footnotes and endnotes counted
    // separately: footnote id 9 becomes 1, and endnote id 2 also becomes 1. Footnote 7 is never
    // cited and is left out, and the reference to id 44, which has no note, adds nothing to the
    // text.
    ConvertResult r = convert(parts);
    EXPECT_EQ(r.html,
              "<p>One<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup> two"
              "<sup><a href=\"#endnote-1\" id=\"endnote-ref-1\">1</a></sup></p>"
              "<ol><li id=\"footnote-1\"><p>Second <em>foot</em></p></li>"
              "<li id=\"endnote-1\"><p>An endnote.</p></li></ol>");
    // The missing note is named, not silently dropped.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "A note the text refers to is missing from the file.");
}

TEST(DocxReview, TrackedChangesAndThreadedComments) {
    DocxParts parts;
    // The deletion, insertion and move-away carry no w:date, so each mark's data-at is IMPORT_MS.
    // The moved-away text is kept as a deletion. The comment ranges nest: range 0 opens before
    // "was " and range 5 only around "lit".
    parts.body =
        "<w:p><w:r><w:t xml:space=\"preserve\">Her </w:t></w:r>"
        "<w:del w:id=\"1\" w:author=\"Ann\"><w:r><w:delText>old</w:delText></w:r></w:del>"
        "<w:ins w:id=\"2\" w:author=\"Ann\"><w:r><w:t>new</w:t></w:r></w:ins>"
        "<w:moveFrom w:id=\"3\"><w:r><w:delText> moved</w:delText></w:r></w:moveFrom>"
        "<w:r><w:t xml:space=\"preserve\"> lamp </w:t></w:r>"
        "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>was </w:t></w:r>"
        "<w:commentRangeStart w:id=\"5\"/><w:r><w:rPr><w:i/></w:rPr><w:t>lit</w:t></w:r>"
        "<w:commentRangeEnd w:id=\"5\"/><w:commentRangeEnd w:id=\"0\"/>"
        "<w:r><w:commentReference w:id=\"0\"/></w:r><w:r><w:t>.</w:t></w:r></w:p>";
    parts.comments =
        "<w:comment w:id=\"0\" w:author=\"Ann Editor\" w:date=\"2024-03-02T09:00:00Z\">"
        "<w:p w14:paraId=\"0A\"><w:r><w:t>Check this.</w:t></w:r></w:p>"
        "<w:p w14:paraId=\"0B\"><w:r><w:t>Really.</w:t></w:r></w:p></w:comment>"
        "<w:comment w:id=\"1\" w:author=\"Bo\" w:date=\"2024-03-02T10:30:00.500+01:00\">"
        "<w:p w14:paraId=\"1A\"><w:r><w:t>Done.</w:t></w:r></w:p></w:comment>"
        "<w:comment w:id=\"2\" w:author=\"Ann Editor\">"
        "<w:p w14:paraId=\"2A\"><w:r><w:t>Thanks.</w:t></w:r></w:p></w:comment>"
        "<w:comment w:id=\"5\" w:author=\"Cy\" w:date=\"2024-03-03T00:00:00Z\">"
        "<w:p w14:paraId=\"5A\"><w:r><w:t>Italic?</w:t></w:r></w:p></w:comment>";
    // Replies name the last paragraph of the comment they answer; a reply to
    // a reply belongs to the same thread.
    parts.commentsExtended = "<w15:commentEx w15:paraId=\"0B\" w15:done=\"0\"/>"
                             "<w15:commentEx w15:paraId=\"1A\" w15:paraIdParent=\"0B\" w15:done=\"0\"/>"
                             "<w15:commentEx w15:paraId=\"2A\" w15:paraIdParent=\"1A\" w15:done=\"0\"/>"
                             "<w15:commentEx w15:paraId=\"5A\" w15:done=\"0\"/>";
    ConvertResult r = convert(parts);
    std::string at = std::to_string(IMPORT_MS);
    // maskIds replaces the generated ids with ID before comparing. The commentReference run adds
    // nothing to the text, and each comment range becomes its own span, so the nested ranges give
    // two neighbouring spans rather than one span inside another.
    EXPECT_EQ(maskIds(r.html),
              "<p>Her <del class=\"tc\" data-tc=\"ID\" data-at=\"" + at + "\">old</del>"
              "<ins class=\"tc\" data-tc=\"ID\" data-at=\"" + at + "\">new</ins>"
              "<del class=\"tc\" data-tc=\"ID\" data-at=\"" + at + "\"> moved</del> lamp "
              "<span class=\"cmt\" data-cmt=\"ID\">was </span><span class=\"cmt\" data-cmt=\"ID\"><em>lit</em></span>.</p>");

    // Four comments become two records: comment 0 heads a thread that holds comment 1 (whose
    // parent is 0B, the last paragraph of comment 0) and comment 2 (whose parent is 1A). Comment 5
    // stands alone.
    ASSERT_EQ(r.comments.size(), 2u);
    const json::Json* thread = nullptr;
    const json::Json* single = nullptr;
    for (const auto& [id, rec] : r.comments) {
        EXPECT_EQ(id.substr(0, 1), "m");
        (rec["text"] == "Check this.\nReally." ? thread : single) = &rec;
    }
    ASSERT_TRUE(thread && single);
    EXPECT_EQ((*thread)["author"], "Ann Editor");
    EXPECT_EQ((*thread)["at"], 1709370000000);
    EXPECT_EQ((*thread)["quote"], "");
    EXPECT_TRUE((*thread)["el"].is_null());
    ASSERT_EQ((*thread)["replies"].size(), 2u);
    EXPECT_EQ((*thread)["replies"][0]["text"], "Done.");
    // Reply times come from w:date with its offset: 10:30:00.5 at +01:00 is 09:30:00.5 UTC,
    // 1800500 ms after the 09:00 UTC of the thread's first comment.
    EXPECT_EQ((*thread)["replies"][0]["at"], 1709371800500);  // 10:30:00.5 at +01:00
    EXPECT_EQ((*thread)["replies"][1]["text"], "Thanks.");
    EXPECT_EQ((*thread)["replies"][1]["at"], IMPORT_MS);     // no date: the import time
    EXPECT_EQ((*single)["text"], "Italic?");
    EXPECT_TRUE((*single)["replies"].empty());

    // The inner range names the innermost comment, the outer one the other.
    std::string cmtOuter = "data-cmt=\"";
    // The first data-cmt in the HTML belongs to the span over "was ", which comes from the outer
    // range, and the second to the span over "lit". The ids are cut out from between the quotes.
    auto first = r.html.find(cmtOuter);
    auto second = r.html.find(cmtOuter, first + 1);
    std::string idOuter = r.html.substr(first + cmtOuter.size(), r.html.find('"', first + cmtOuter.size()) - first - cmtOuter.size());
    std::string idInner = r.html.substr(second + cmtOuter.size(), r.html.find('"', second + cmtOuter.size()) - second - cmtOuter.size());
    // Comparing addresses checks that each span's id keys the same map entry found by text above.
    EXPECT_EQ(&r.comments.at(idOuter), thread);
    EXPECT_EQ(&r.comments.at(idInner), single);
}

// A comments part that is not XML yields no comment records and no spans, but the text inside the
// ranges is kept unchanged.
TEST(DocxReview, UnreadableCommentsLeaveTheTextAlone) {
    DocxParts parts;
    parts.body = "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>kept</w:t></w:r><w:commentRangeEnd w:id=\"0\"/></w:p>";
    parts.comments = "<w:comment w:id=\"0\"><w:p><w:r><w:t>broken";  // not XML
    ConvertResult r = convert(parts);
    EXPECT_EQ(r.html, "<p>kept</p>");
    EXPECT_TRUE(r.comments.empty());
}

TEST(DocxProperties, TitleAndCreatorUnlessGeneric) {
    struct Case {
        const char* creator;
        const char* author;
    };
    // The creator becomes the author unless it is a generic tool or account name; the check
    // ignores case and surrounding spaces, as " WINDOWS USER " shows. The title is kept in every
    // case.
    const Case cases[] = {
        {"Mara Quill", "Mara Quill"}, {"python-docx", ""}, {"Microsoft Office User", ""},
        {" WINDOWS USER ", ""},       {"LibreOffice", ""}, {"Google Docs", ""},
        {"Owner", ""},                {"Authorly Press", "Authorly Press"},
    };
    for (const Case& c : cases) {
        DocxParts parts;
        parts.body = para("Text.");
        parts.core = std::string("<dc:title>The Lighthouse Keeper</dc:title><dc:creator>") + c.creator +
                     "</dc:creator>";
        ConvertResult r = convert(parts);
        EXPECT_EQ(r.title, "The Lighthouse Keeper");
        EXPECT_EQ(r.author, c.author) << c.creator;
    }
    // Bytes that are not UTF-8 never reach the record, which is stored as JSON text.
    DocxParts parts;
    // A lone \xE9 byte is not valid UTF-8; in both the title and the body text it becomes U+FFFD.
    parts.body = para("Caf\xE9 au lait");
    parts.core = "<dc:title>Caf\xE9</dc:title>";
    ConvertResult r = convert(parts);
    EXPECT_EQ(r.title, "Caf\uFFFD");
    EXPECT_EQ(r.html, "<p>Caf\uFFFD au lait</p>");
}

// Eight picture-signature bytes followed by a few text bytes, enough for the reader to treat the
// file as PNG. The length is given explicitly so that all eight bytes are kept.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// An inline drawing whose height is cy EMU, with the width fixed at 100; descr becomes the alt
// text, and relId must name an image relationship.
std::string drawing(const std::string& relId, long long cy, const std::string& descr = "") {
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"100\" cy=\"" + std::to_string(cy) +
           "\"/><wp:docPr id=\"1\" name=\"Picture\" descr=\"" + descr +
           "\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + relId +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

std::string imageRel(const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" + target +
           "\"/>";
}

TEST(DocxPictures, EmbeddedPicturesBecomeDataAddresses) {
    DocxParts parts;
    parts.rels = imageRel("rP", "media/lamp.png") + imageRel("rE", "media/chart.emf") +
                 "<Relationship Id=\"rX\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\""
                 " Target=\"https://example.com/x.png\" TargetMode=\"External\"/>";
    // Only the PNG and the EMF are in the package; rX points outside the file.
    parts.files = {{"word/media/lamp.png", PNG}, {"word/media/chart.emf", "EMF"}};
    parts.body = "<w:p>" + drawing("rP", 100, "The lamp") + drawing("rE", 100) + drawing("rX", 100) + "</w:p>";
    ConvertResult r = convert(parts);
    // The PNG becomes a data address holding the base64 of its bytes. The EMF and the external
    // picture are each dropped with a warning, and the warnings come in document order.
    EXPECT_EQ(r.html, "<p><img src=\"data:image/png;base64,iVBORw0KGgpwaXhlbHM=\" alt=\"The lamp\"></p>");
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0], "A picture in a format books can’t show (EMF) was left out.");
    EXPECT_EQ(r.warnings[1], "A linked picture that isn’t inside the file was left out.");
    EXPECT_TRUE(r.fullPagePics.empty());
}

TEST(DocxPictures, PicturesNearlyAsTallAsThePageTextAreFullPage) {
    // Page 15840 twips, margins 1440 each: text height 12960 twips = 8229600 EMU.
    const std::string sect = "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
                             "<w:pgMar w:top=\"1440\" w:bottom=\"-1440\"/></w:sectPr>";
    DocxParts parts;
    parts.rels = imageRel("rA", "media/a.png") + imageRel("rB", "media/b.png");
    parts.files = {{"word/media/a.png", PNG + "a"}, {"word/media/b.png", PNG + "b"}};
    // The text height is 8229600 EMU. Picture a (6600000 EMU, about 80.2% of it) counts as full
    // page, while b (6500000 EMU, about 79.0%) does not, so the cut-off lies between the two. The
    // sectPr at the end of the body gives the page size and margins.
    parts.body = "<w:p>" + drawing("rA", 6600000) + "</w:p><w:p>" + drawing("rB", 6500000) + "</w:p>" + sect;
    ConvertResult r = convert(parts);
    ASSERT_EQ(r.fullPagePics.size(), 1u);
    // The entry in fullPagePics is a string found in the HTML that contains the base64 of picture
    // a, so it names a's data address.
    EXPECT_NE(r.html.find(*r.fullPagePics.begin()), std::string::npos);
    EXPECT_NE(r.fullPagePics.begin()->find(base64Encode(PNG + "a")), std::string::npos);

    // With an old-style (VML) picture in the file the count can't be trusted.
    parts.body += "<w:p><w:r><w:pict><v:shape><v:imagedata r:id=\"rB\"/></v:shape></w:pict></w:r></w:p>";
    EXPECT_TRUE(convert(parts).fullPagePics.empty());
}

TEST(DocxChapters, ChapterLinesArePromotedOnlyWithoutHeadings) {
    // With no heading-styled paragraph anywhere, lines that read as chapter headings ("Chapter 1",
    // "Chapter 2: The Boat") become h1. One real Heading 1 turns this off, and "Chapter 1" then
    // stays a paragraph.
    EXPECT_EQ(bodyHTML(para("Chapter 1") + para("It was grey.") + para("Chapter 2: The Boat") + para("Noon.")),
              "<h1>Chapter 1</h1><p>It was grey.</p><h1>Chapter 2: The Boat</h1><p>Noon.</p>");
    std::string styles = paragraphStyle("Heading1", "heading 1");
    EXPECT_EQ(bodyHTML(styled("Opening", "Heading1") + para("Chapter 1") + para("Text."), styles),
              "<h1>Opening</h1><p>Chapter 1</p><p>Text.</p>");
}

// A page break typed inside a paragraph ends it: a title page that ends in
// a break keeps its title, and the chapter heading after it stays a heading.
TEST(DocxBreaks, PageBreakInsideAParagraphEndsIt) {
    std::string styles = paragraphStyle("Title", "Title") + paragraphStyle("Heading1", "heading 1");
    const std::string pageBreak = "<w:r><w:br w:type=\"page\"/></w:r>";
    auto run = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; };
    struct Case {
        std::string body;
        const char* html;
    };
    // The text after the break becomes its own paragraph, and "Chapter 1" there becomes h1 even
    // though the document also has a real Heading 1, unlike the promotion that DocxChapters shows
    // is turned off by heading styles.
    const Case cases[] = {
        // The title page's last line and the first chapter's heading in one paragraph.
        {"<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr>" + run("Night Boats") + pageBreak + run("Chapter 1") +
             "</w:p>" + styled("Opening.", "Normal") + styled("Chapter 2", "Heading1") + para("More."),
         "<p class=\"doc-title\">Night Boats</p><h1>Chapter 1</h1><p>Opening.</p><h1>Chapter 2</h1><p>More.</p>"},
        {"<w:p>" + run("by Ann Lee") + pageBreak + run("Chapter 1") + "</w:p>" + para("Opening."),
         "<p>by Ann Lee</p><h1>Chapter 1</h1><p>Opening.</p>"},
        // The break inside a run with its formatting: both halves keep it.
        {"<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>one</w:t><w:br w:type=\"page\"/><w:t>two</w:t></w:r></w:p>",
         "<p><em>one</em></p><p><em>two</em></p>"},
        // Text after a break that is no heading stays a paragraph.
        {"<w:p>" + run("The end of a page") + pageBreak + run("and the next.") + "</w:p>",
         "<p>The end of a page</p><p>and the next.</p>"},
        // A paragraph holding only the break is the empty line it was.
        {"<w:p>" + pageBreak + "</w:p>" + para("After."), "<p></p><p>After.</p>"},
        // Line and column breaks are not page breaks.
        {"<w:p>" + run("a") + "<w:r><w:br w:type=\"column\"/></w:r>" + run("b") + "</w:p>", "<p>ab</p>"},
    };
    // A break inside an italic run splits it, and both halves stay italic; a paragraph holding
    // only the break stays one empty paragraph; a column break joins its text ("ab").
    for (const Case& c : cases) EXPECT_EQ(bodyHTML(c.body, styles), c.html) << c.body;
}

// Verse and scene breaks as Word files hold them.
TEST(DocxStyleMap, VerseAndHorizontalLines) {
    std::string styles = paragraphStyle("Poem", "Poem") + paragraphStyle("Verse2", "Verse Text") +
                         paragraphStyle("BlockText", "Block Text") + paragraphStyle("BodyText", "Body Text") +
                         paragraphStyle("HL", "Horizontal Line");
    // Writes one paragraph whose lines are joined by runs holding a plain w:br, with optional
    // paragraph properties.
    auto lines = [](std::initializer_list<const char*> ls, const std::string& pPr = "") {
        std::string runs;
        for (const char* l : ls) runs += (runs.empty() ? "" : "<w:r><w:br/></w:r>") + std::string("<w:r><w:t>") + l + "</w:t></w:r>";
        return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + runs + "</w:p>";
    };
    const std::string style = "<w:pStyle w:val=\"";
    struct Case {
        std::string body;
        const char* html;
    };
    // Hand-broken lines become verse when they sit in Block Text, in a left-indented paragraph, or
    // are three or more short lines in the body. Two lines, a hanging indent, or any long line
    // keep the paragraph as prose with br between lines.
    const Case cases[] = {
        {styled("Roses are red", "Poem") + styled("Violets blue", "Verse2"),
         "<blockquote class=\"verse\"><p>Roses are red</p><p>Violets blue</p></blockquote>"},
        // Lines broken by hand in a quotation, in an indented paragraph, or
        // three or more short ones in the body.
        {lines({"To whom thus Eve", "with perfect beauty"}, style + "BlockText\"/>"),
         "<blockquote class=\"verse\"><p>To whom thus Eve<br>with perfect beauty</p></blockquote>"},
        {lines({"one line", "two line"}, "<w:ind w:left=\"720\"/>"),
         "<blockquote class=\"verse\"><p>one line<br>two line</p></blockquote>"},
        {lines({"I am, sir,", "Yours respectfully,", "M. W."}, style + "BodyText\"/>"),
         "<blockquote class=\"verse\"><p>I am, sir,<br>Yours respectfully,<br>M. W.</p></blockquote>"},
        // Two lines, a hanging indent or a long line is prose broken by hand.
        {lines({"Dear Tom,", "Come home."}), "<p>Dear Tom,<br>Come home.</p>"},
        {lines({"a", "b"}, "<w:ind w:left=\"720\" w:hanging=\"360\"/>"), "<p>a<br>b</p>"},
        {lines({"Short", "Also short", "This line goes on for far longer than any line of verse would, well past "
                                      "the width of a page"}),
         "<p>Short<br>Also short<br>This line goes on for far longer than any line of verse would, well past the "
         "width of a page</p>"},
        // Horizontal lines: a border on an empty paragraph, LibreOffice's
        // style, the shape Word inserts; a bordered paragraph with text stays.
        {para("A") + "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\"/></w:pBdr></w:pPr></w:p>" + para("B"),
         "<p>A</p><hr><p>B</p>"},
        {para("A") + "<w:p><w:pPr>" + style + "HL\"/></w:pPr></w:p>" + para("B"), "<p>A</p><hr><p>B</p>"},
        {para("A") + "<w:p><w:r><w:pict><v:rect style=\"width:0;height:1.5pt\" o:hralign=\"center\" o:hrstd=\"t\" "
                     "o:hr=\"t\"/></w:pict></w:r></w:p>" + para("B"),
         "<p>A</p><hr><p>B</p>"},
        {"<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\"/></w:pBdr></w:pPr><w:r><w:t>Boxed</w:t></w:r></w:p>",
         "<p>Boxed</p>"},
        {"<w:p><w:pPr><w:pBdr><w:bottom w:val=\"nil\"/></w:pBdr></w:pPr></w:p>", "<p></p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(bodyHTML(c.body, styles), c.html) << c.body;
}

TEST(DocxFailures, BrokenFilesGetASentence) {
    struct Case {
        std::string bytes;
        const char* sentence;
    };
    // Three broken packages: one with no word/document.xml, one whose document is not well-formed
    // XML, and one whose document has no body.
    zip::Writer noDocument;
    (void)noDocument.add("hello.txt", "hi");
    zip::Writer brokenXml;
    (void)brokenXml.add("word/document.xml", "<w:document><w:body><w:p>");
    zip::Writer noBody;
    (void)noBody.add("word/document.xml", "<w:document xmlns:w=\"x\"/>");
    DocxParts goodParts;
    goodParts.body = para("Text.");
    std::string good = makeDocx(goodParts);
    const Case cases[] = {
        {"plain words, not a zip", "That file isn’t a zip archive."},
        {good.substr(0, good.size() / 2), nullptr},
        {std::move(*noDocument.finish()), "That file isn’t a Word document: it has no text part."},
        {std::move(*brokenXml.finish()), "That Word document is damaged: its text can’t be read."},
        {std::move(*noBody.finish()), "That Word document is damaged: its text can’t be read."},
    };
    for (const Case& c : cases) {
        auto r = convertDocx(c.bytes);
        ASSERT_FALSE(r.ok());
        if (c.sentence) EXPECT_EQ(r.error(), c.sentence);
        else EXPECT_FALSE(r.error().empty());
    }
}

TEST(DocxFailures, DamagedSidePartsFallBackToTheText) {
    DocxParts parts;
    // The paragraph names Quote by style id and numId 3, but its styles, numbering and properties
    // parts are all not XML.
    parts.body = para("Still here.", "<w:pStyle w:val=\"Quote\"/><w:numPr><w:numId w:val=\"3\"/></w:numPr>");
    parts.styles = "<w:style";           // styles part is not XML
    parts.numbering = "<w:abstractNum";  // nor is the numbering part
    parts.core = "<dc:title>";           // nor are the properties
    // The conversion still succeeds: the style id alone names the quote, numId 3 yields no list
    // because there are no numbering definitions, and the title is empty.
    ConvertResult r = convert(parts);
    // The style id alone still names the quote.
    EXPECT_EQ(r.html, "<blockquote><p>Still here.</p></blockquote>");
    EXPECT_EQ(r.title, "");
}

TEST(DocxDepth, DeeplyNestedContainersDoNotExhaustTheStack) {
    std::string open, close;
    // 20000 nested block containers around one paragraph, and 20000 nested inline tags around one
    // run. The test passes only if the conversion finishes and both words appear in the HTML.
    for (int i = 0; i < 20000; ++i) {
        open += "<w:sdt><w:sdtContent>";
        close += "</w:sdtContent></w:sdt>";
    }
    std::string spans;
    for (int i = 0; i < 20000; ++i) spans += "<w:smartTag>";
    std::string spansClose;
    for (int i = 0; i < 20000; ++i) spansClose += "</w:smartTag>";
    DocxParts parts;
    parts.body = open + para("deep") + close + "<w:p>" + spans + "<w:r><w:t>inline</w:t></w:r>" + spansClose + "</w:p>";
    ConvertResult r = convert(parts);
    EXPECT_NE(r.html.find("deep"), std::string::npos);
    EXPECT_NE(r.html.find("inline"), std::string::npos);
}

}  // namespace
}  // namespace orvelle::import
