// The Word export, read back: every XML part must parse, the zip must pass
// unzip -t when installed, and our own Word import must find the chapters,
// titles, notes, emphasis, lists and review marks again.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/wait.h>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/commands/registry.h"
#include "core/ebook/docx_export.h"
#include "core/ebook/docx_parts.h"
#include "core/import/convert.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"

using namespace orvelle;
using json::Json;

namespace {

// A fixed clock in milliseconds. build() writes it into every export, so dates that come from
// "now" are the same on each run. The review case expects an insertion without its own data-at to
// carry exactly this instant.
constexpr std::int64_t NOW = 1767261600000;  // 2026-01-01T10:00:00Z

// Overwrites nowMs even when the caller passed options, so no export reads the real clock. A
// failed build is reported without stopping the calling case, and it returns an empty string, so
// later lookups simply find nothing.
std::string build(const Json& book, ebook::DocxOptions options = {}) {
    options.nowMs = NOW;
    auto bytes = ebook::buildDocx(book, options);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
    return bytes.ok() ? *bytes : std::string();
}

// Returns "" both when the bytes do not open as a zip and when the named entry is absent. Callers
// compare with "" to prove that a part was left out, as with comments.xml in a clean copy or
// image3.png.
std::string entry(const std::string& bytes, std::string_view name) {
    auto zip = zip::Reader::open(bytes);
    if (!zip) return "";
    auto data = zip->read(name);
    return data ? *data : std::string();
}

// Every part must be well-formed XML; the document part is handed back.
void expectWellFormed(const std::string& bytes) {
    // An ASSERT failing here ends only this helper, not the calling case. Media files are skipped
    // by the name filter below, so only XML and relationship parts are parsed.
    auto zip = zip::Reader::open(bytes);
    ASSERT_TRUE(zip.ok());
    for (const auto& info : zip->entries()) {
        if (!info.name.ends_with(".xml") && !info.name.ends_with(".rels")) continue;
        pugi::xml_document doc;
        auto data = zip->read(info.name);
        ASSERT_TRUE(data.ok());
        auto parsed = doc.load_buffer(data->data(), data->size());
        EXPECT_TRUE(parsed) << info.name << ": " << parsed.description();
    }
}

// Searching again from one past each match counts overlapping hits: count("aaa", "aa") finds
// positions 0 and 1 and returns 2.
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Starts from model::newElement so the element has the model's default fields, such as its id, and
// then replaces only the title and body HTML.
Json element(std::string_view type, std::string title, std::string html) {
    Json el = model::newElement(type);
    el["title"] = std::move(title);
    el["html"] = std::move(html);
    return el;
}

// The sample book with a chapter that uses what the sample lacks.
Json richBook() {
    // Three notes. n1 is a footnote referenced twice, n2 is an endnote, and "empty" is a footnote
    // whose HTML is empty, so it checks that a note with no content yields no note.
    Json book = model::sampleBook();
    book["notes"] = {{"n1", {{"kind", "foot"}, {"html", "<p>Rye, mostly.</p>"}}},
                     {"n2", {{"kind", "end"}, {"html", "<p>See the <em>harbour</em> records.</p>"}}},
                     {"empty", {{"kind", "foot"}, {"html", ""}}}};
    Json& els = book["elements"];
    // One chapter that exercises italic nested in italic, a repeated note reference, an ordered
    // list three levels deep, an ordered list marked data-cont that follows a bullet list, a link,
    // small capitals and a table whose first row is header cells.
    els.push_back(element("chapter", "Flour and Salt",
                          "<p><em>She was <em>never</em> late</em>, said <strong>Mara</strong>.<sup class=\"noteref\" "
                          "data-note=\"n1\"></sup> Again.<sup class=\"noteref\" data-note=\"n1\"></sup> Later."
                          "<sup class=\"noteref\" data-note=\"n2\"></sup><sup class=\"noteref\" data-note=\"empty\"></sup></p>"
                          "<ol><li>Flour</li><li>Water<ol><li>Warm<ol><li>Not hot</li></ol></li></ol></li></ol>"
                          "<ul><li>Salt</li></ul>"
                          "<ol data-cont=\"1\"><li>Bake</li></ol>"
                          "<p>Read <a href=\"https://example.com/bread\">the recipe</a> and "
                          "<span class=\"smallcaps\">shout</span>.</p>"
                          "<table><tr><th>Loaf</th><th>Time</th></tr><tr><td>Rye</td><td>40</td></tr></table>"));
    return book;
}

}  // namespace

// The sample book goes through the whole chain: export, zip integrity, XML parsing, and the
// project's own Word import.
TEST(DocxExport, SampleBookReadsBackThroughTheWordImport) {
    const Json book = model::sampleBook();
    const std::string bytes = build(book);
    ASSERT_FALSE(bytes.empty());
    expectWellFormed(bytes);

    // Runs the external check only when the shell finds unzip. std::system returns a wait status,
    // so it is read with WIFEXITED and WEXITSTATUS rather than compared with zero.
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
        // The process id in the file name keeps parallel runs from writing to the same temporary
        // file.
        auto path = std::filesystem::temp_directory_path() / ("docx_export_" + std::to_string(getpid()) + ".docx");
        std::ofstream(path, std::ios::binary) << bytes;
        // Single quotes around the path keep it one shell argument; -q with output discarded
        // leaves the exit status as the only signal.
        int status = std::system(("unzip -tq '" + path.string() + "' >/dev/null 2>&1").c_str());
        std::filesystem::remove(path);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "unzip -t refused the file";
    } else {
        GTEST_LOG_(INFO) << "unzip is not installed; the zip was checked by our own reader only";
    }

    // Reads the exported bytes back through the importer, so every check below is about what
    // survives the round trip, not about the raw XML.
    auto conv = import::convertDocx(bytes);
    ASSERT_TRUE(conv.ok()) << conv.error();
    const std::string& html = conv->html;
    EXPECT_EQ(conv->title, "The Lighthouse Recipe") << "core properties carry the title";
    // One heading per element that is not a title page, half title or contents.
    for (std::string_view heading :
         {"<h1>Copyright</h1>", "<h1>Dedication</h1>", "<h1>Prologue</h1>", "<h1>Part 1: The Crossing</h1>",
          "<h1>The Keeper’s Kitchen</h1>", "<h1>Never Before Dawn</h1>", "<h1>Part 2: The Market</h1>",
          "<h1>Epilogue</h1>", "<h1>Also by Sample Author</h1>"})
        EXPECT_NE(html.find(heading), std::string::npos) << heading << "\n" << html;
    // Neither the title page's name nor the literal {contents} placeholder may reach the body,
    // while the book title still comes back marked doc-title.
    EXPECT_EQ(html.find("Title Page"), std::string::npos);
    EXPECT_EQ(html.find("{contents}"), std::string::npos);
    EXPECT_NE(html.find("doc-title"), std::string::npos);
    // The program's own styles come back as the blocks they were.
    EXPECT_NE(html.find("<p class=\"me\">Really. Come up at four. Bring butter.</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p class=\"contact\"><strong>Mara</strong></p>"), std::string::npos) << html;
    EXPECT_NE(html.find("class=\"note\""), std::string::npos);
    EXPECT_NE(html.find("class=\"verse\""), std::string::npos);
    EXPECT_NE(html.find("<p class=\"attribution\">Saltmouth fishing song</p>"), std::string::npos);
}

// The rich book adds what the sample lacks. The checks run first on the imported HTML and then on
// the raw document.xml.
TEST(DocxExport, NotesEmphasisListsAndLinksSurvive) {
    const std::string bytes = build(richBook());
    expectWellFormed(bytes);
    auto conv = import::convertDocx(bytes);
    ASSERT_TRUE(conv.ok()) << conv.error();
    const std::string& html = conv->html;
    // Emphasis inside italic text reads upright.
    EXPECT_NE(html.find("<em>She was </em>never<em> late</em>"), std::string::npos) << html;
    EXPECT_NE(html.find("<strong>Mara</strong>"), std::string::npos);
    // A note anchored twice gets a note per reference (Word refuses two
    // references to one note); an empty note gives nothing.
    EXPECT_NE(html.find("#footnote-1"), std::string::npos);
    // n1 is referenced twice, so it becomes footnotes 1 and 2. The empty note must not become a
    // third footnote, and the endnote is numbered separately from 1.
    EXPECT_NE(html.find("#footnote-2"), std::string::npos);
    EXPECT_EQ(html.find("#footnote-3"), std::string::npos);
    EXPECT_NE(html.find("#endnote-1"), std::string::npos);
    // Exactly two copies of the note text: one per reference to n1.
    EXPECT_EQ(count(html, "Rye, mostly."), 2u);
    EXPECT_NE(html.find("<em>harbour</em>"), std::string::npos) << "formatting inside notes";
    EXPECT_NE(html.find("<ol><li>Flour</li><li>Water<ol><li>Warm<ol><li>Not hot</li></ol></li></ol></li></ol>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<ul><li>Salt</li></ul>"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"https://example.com/bread\">the recipe</a>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"smallcaps\">shout</span>"), std::string::npos);
    EXPECT_NE(html.find("<table>"), std::string::npos);

    const std::string document = entry(bytes, "word/document.xml");
    // Each footnote id is referenced exactly once in the document part, which is what splitting a
    // shared note guarantees.
    EXPECT_EQ(count(document, "<w:footnoteReference w:id=\"1\"/>"), 1u);
    EXPECT_EQ(count(document, "<w:footnoteReference w:id=\"2\"/>"), 1u);
    // A table at the end of the body is followed by an empty paragraph.
    EXPECT_NE(document.find("</w:tbl><w:p/><w:sectPr>"), std::string::npos);
    // The table's header row is marked to repeat as a table header.
    EXPECT_NE(document.find("<w:trPr><w:tblHeader/></w:trPr>"), std::string::npos);
    // The relationship list must reach at least the id rId11.
    EXPECT_NE(entry(bytes, "word/_rels/document.xml.rels").find("Id=\"rId11\""), std::string::npos);
}

// Five lists in one chapter. The third continues the first across a bullet list, the fourth is a
// fresh ordered list and the fifth asks for letters.
TEST(DocxExport, ListRunsAndLevelFormats) {
    Json book = model::blankBook();
    book["elements"] = Json::array({element("chapter", "Lists",
                                            "<ol><li>One</li></ol><ul><li>Dot</li></ul><ol data-cont=\"1\"><li>Two</li></ol>"
                                            "<ol><li>Fresh</li></ol><ol data-ltype=\"a\"><li>Letter</li></ol>")});
    const std::string bytes = build(book);
    const std::string document = entry(bytes, "word/document.xml");
    const std::string numbering = entry(bytes, "word/numbering.xml");
    // The continued list shares the first run even across a bullet list;
    // the uncontinued one starts a run of its own.
    auto numIdBefore = [&](std::string_view text) {
        // Finds the item's text, then the nearest numbering id written before it. 16 is the length
        // of the prefix being skipped, <w:numId w:val=", so the substring is the bare id.
        std::size_t at = document.find(text);
        std::size_t num = document.rfind("<w:numId w:val=\"", at);
        return document.substr(num + 16, document.find('"', num + 16) - num - 16);
    };
    // Expected ids: One 1, Dot 2, Two 1 again because of data-cont, Fresh 3 and Letter 4.
    EXPECT_EQ(numIdBefore(">One<"), "1");
    EXPECT_EQ(numIdBefore(">Dot<"), "2");
    EXPECT_EQ(numIdBefore(">Two<"), "1");
    EXPECT_EQ(numIdBefore(">Fresh<"), "3");
    EXPECT_EQ(numIdBefore(">Letter<"), "4");
    // Four num entries and four abstract definitions: the continued list adds neither.
    EXPECT_EQ(count(numbering, "<w:num w:numId="), 4u);
    EXPECT_EQ(count(numbering, "<w:abstractNum "), 4u);
    // Decimal, lowerLetter and lowerRoman by level for an ordinary ordered list.
    const std::string first = numbering.substr(0, numbering.find("</w:abstractNum>"));
    EXPECT_NE(first.find("<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"),
              std::string::npos);
    EXPECT_NE(first.find("<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"), std::string::npos);
    EXPECT_NE(first.find("<w:lvl w:ilvl=\"2\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerRoman\"/>"), std::string::npos);
    // This indentation pair must appear among the first definition's levels.
    EXPECT_NE(first.find("w:left=\"2160\" w:hanging=\"360\""), std::string::npos);
    // Somewhere in the numbering part a bullet level uses the open-circle glyph.
    EXPECT_NE(numbering.find("<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"◦\"/>"), std::string::npos);
    // The letter list's definition is read from its id to the end of the part. No level in it may
    // fall back to decimal numbering.
    const std::string letters = numbering.substr(numbering.find("w:abstractNumId=\"3\""));
    EXPECT_EQ(letters.find("decimal"), std::string::npos) << "type a is lowerLetter at every level";
}

// Each case is one element placed after an opening chapter. Each expected heading must appear as a
// whole run of text in document.xml.
TEST(DocxExport, HeadingTexts) {
    struct Case {
        const char* type;
        const char* title;
        bool unnumbered;
        const char* heading;
    };
    const Case cases[] = {
        {"chapter", "Interlude", true, "Chapter :: Interlude"},
        {"chapter", "", false, "Chapter 2"},
        {"chapter", "The Storm", false, "The Storm"},
        {"part", "", false, "Part 1"},
        {"part", "Sea", false, "Part 2: Sea"},
        {"epilogue", "", false, "Epilogue"},
        {"alsoby", "Also by {author}", false, "Also by Jo Baker"},
    };
    Json book = model::blankBook();
    book["author"] = "Jo Baker";
    book["elements"] = Json::array();
    // Comes first so that chapter numbering starts here, and its heading is one of the page breaks
    // counted below.
    book["elements"].push_back(element("chapter", "Opening", "<p>x</p>"));
    for (const Case& c : cases) {
        Json el = element(c.type, c.title, "<p>Text.</p>");
        if (c.unnumbered) el["numbered"] = false;
        book["elements"].push_back(std::move(el));
    }
    const std::string document = entry(build(book), "word/document.xml");
    for (const Case& c : cases)
        EXPECT_NE(document.find(std::string(">") + c.heading + "</w:t>"), std::string::npos) << c.heading;
    // Only the first paragraph of the body goes without a page break.
    EXPECT_NE(document.find("<w:body><w:p><w:pPr><w:pStyle w:val=\"Title\"/>"), std::string::npos);
    // Eight breaks: one for each of the seven cases plus the opening chapter.
    EXPECT_EQ(count(document, "<w:pageBreakBefore/>"), std::size(cases) + 1);
}

// Review marks in a blank book. m1 covers two separate spans; "gone" covers a span whose comment
// is resolved; and there is one deletion and one insertion.
TEST(DocxExport, ReviewModeWritesCommentsAndRevisions) {
    Json book = model::blankBook();
    // A four-word lowercase author is used for both the comment initials and the revision author
    // checked below.
    book["author"] = "jo ann baker smith";
    const std::string html =
        "<p>The <span class=\"cmt\" data-cmt=\"m1\">old</span> <span class=\"cmt\" data-cmt=\"m1\">stove</span> "
        "<del class=\"tc\" data-tc=\"t1\" data-at=\"1767000000000\">sulked</del><ins class=\"tc\" data-tc=\"t2\">sang</ins>"
        " and <span class=\"cmt\" data-cmt=\"gone\">smoked</span>.</p>";
    book["elements"] = Json::array({element("chapter", "Review", html)});
    // m1 has three replies, and one has empty text. The resolved comment "gone" must leave only
    // its words.
    book["comments"] = {
        {"m1",
         {{"text", "Which stove?"},
          {"at", 1767000000000},
          {"replies", Json::array({{{"text", "The iron one."}, {"at", 1767000100000}},
                                   {{"text", ""}, {"at", 1767000200000}},
                                   {{"text", "Fixed."}, {"at", 1767000300000}}})}}},
        {"gone", {{"text", "Old."}, {"at", 1767000000000}, {"resolved", 1767000400000}}}};
    // True here because the body holds comment spans and tracked changes.
    EXPECT_TRUE(ebook::docxHasReviewMarks(book));

    ebook::DocxOptions review;
    review.review = true;
    const std::string bytes = build(book, review);
    expectWellFormed(bytes);
    const std::string document = entry(bytes, "word/document.xml");
    const std::string comments = entry(bytes, "word/comments.xml");
    const std::string extended = entry(bytes, "word/commentsExtended.xml");
    // The comment and its two replies with text, all over the same words;
    // the resolved comment leaves only its text.
    EXPECT_EQ(count(comments, "<w:comment "), 3u);
    // The initials asserted here are upper case and taken from the start of the author's words,
    // three of them in this case.
    EXPECT_NE(comments.find("w:initials=\"JAB\""), std::string::npos);
    // The comment's date comes from its "at" milliseconds and is written in UTC with seconds and a
    // Z.
    EXPECT_NE(comments.find("w:date=\"2025-12-29T09:20:00Z\""), std::string::npos);
    // The first comment gets paragraph id 10000000 and is marked not done. Both replies name that
    // paragraph as their parent, which is how a thread is expressed.
    EXPECT_NE(extended.find("<w15:commentEx w15:paraId=\"10000000\" w15:done=\"0\"/>"), std::string::npos);
    EXPECT_EQ(count(extended, "w15:paraIdParent=\"10000000\""), 2u);
    // Comment ids 0 to 2 all span the same words. Each has one start, one end and one reference.
    for (int id = 0; id < 3; ++id) {
        const std::string n = std::to_string(id);
        EXPECT_EQ(count(document, "<w:commentRangeStart w:id=\"" + n + "\"/>"), 1u);
        EXPECT_EQ(count(document, "<w:commentRangeEnd w:id=\"" + n + "\"/>"), 1u);
        // Each range ends after "stove" and within 200 characters of it. So the two m1 spans are
        // joined into one range that closes right after the second span.
        EXPECT_LT(document.find("<w:commentRangeEnd w:id=\"" + n + "\"/>"), document.find(">stove<") + 200);
        EXPECT_GT(document.find("<w:commentRangeEnd w:id=\"" + n + "\"/>"), document.find(">stove<"));
        EXPECT_EQ(count(document, "<w:commentReference w:id=\"" + n + "\"/>"), 1u);
    }
    // Revision ids start at 9001, in document order. The deletion's date comes from its data-at,
    // and its text goes in w:delText so it stays readable as deleted text.
    EXPECT_NE(document.find("<w:del w:id=\"9001\" w:author=\"jo ann baker smith\" w:date=\"2025-12-29T09:20:00Z\">"
                            "<w:r><w:delText xml:space=\"preserve\">sulked</w:delText></w:r></w:del>"),
              std::string::npos)
        << document;
    // The insertion has no data-at, so its date is NOW, set by build().
    EXPECT_NE(document.find("<w:ins w:id=\"9002\" w:author=\"jo ann baker smith\" w:date=\"2026-01-01T10:00:00Z\">"),
              std::string::npos);
    // Review mode adds a comments relationship and registers the extended comments part under its
    // content type.
    EXPECT_NE(entry(bytes, "word/_rels/document.xml.rels").find("Id=\"rIdCm2\""), std::string::npos);
    EXPECT_NE(entry(bytes, "[Content_Types].xml").find("/word/commentsExtended.xml"), std::string::npos);

    // The Word import finds the thread and the changes again.
    auto conv = import::convertDocx(bytes);
    ASSERT_TRUE(conv.ok()) << conv.error();
    // The importer rebuilds a single thread with the two replies that have text.
    ASSERT_EQ(conv->comments.size(), 1u);
    EXPECT_EQ(conv->comments.begin()->second["replies"].size(), 2u);
    EXPECT_NE(conv->html.find("sulked</del>"), std::string::npos) << conv->html;
    EXPECT_NE(conv->html.find("sang</ins>"), std::string::npos);

    // A clean copy: insertions kept as text, deletions and comments gone.
    const std::string clean = build(book);
    const std::string cleanDocument = entry(clean, "word/document.xml");
    EXPECT_EQ(entry(clean, "word/comments.xml"), "");
    EXPECT_EQ(cleanDocument.find("sulked"), std::string::npos);
    EXPECT_EQ(cleanDocument.find("<w:ins "), std::string::npos);
    EXPECT_NE(cleanDocument.find("stove sang and"), std::string::npos) << cleanDocument;
    EXPECT_EQ(cleanDocument.find("commentRange"), std::string::npos);
}

TEST(DocxExport, PicturesKeepTheirProportionAndOnlyBitmapsGoIn) {
    // A 300 by 150 pixel PNG: 2 inches wide, 1 high.
    const std::string png =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAASwAAACWCAIAAADrOSKFAAAAmUlEQVR42u3BAQ0AAADCoPdPbQ8HFAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAADwaRAMAAFJ3NLGAAAAAElFTkSuQmCC";
    // An SVG data address: a vector picture with no bitmap to embed.
    const std::string svg = "data:image/svg+xml;base64,PHN2Zy8+";
    Json book = model::blankBook();
    // A full-page image reusing the same PNG. It must get its own media file, image2.png, and not
    // share image1.png.
    Json full = model::newElement("fullimage");
    full["image"] = png;
    book["elements"] = Json::array(
        {element("chapter", "Pictures",
                 "<figure><img src=\"" + png + "\" alt=\"A &quot;loaf&quot;\"><figcaption>Rye</figcaption></figure>"
                 "<figure><img src=\"" + svg + "\" alt=\"vector\"><figcaption>Kept caption</figcaption></figure>"),
         full});
    const std::string bytes = build(book);
    expectWellFormed(bytes);
    const std::string document = entry(bytes, "word/document.xml");
    // The extent is in EMU (914400 per inch), so a width exactly twice the height shows that the
    // pixel proportion is kept.
    EXPECT_NE(document.find("<wp:extent cx=\"1828800\" cy=\"914400\"/>"), std::string::npos) << document;
    // The quotes in the alt text stay escaped inside the descr attribute.
    EXPECT_NE(document.find("descr=\"A &quot;loaf&quot;\""), std::string::npos);
    // Only the two PNG uses become drawings. The SVG figure is dropped, but its caption stays in
    // the text.
    EXPECT_EQ(count(document, "<w:drawing>"), 2u) << "the SVG is left out";
    EXPECT_NE(document.find(">Kept caption<"), std::string::npos);
    EXPECT_FALSE(entry(bytes, "word/media/image1.png").empty());
    EXPECT_FALSE(entry(bytes, "word/media/image2.png").empty());
    EXPECT_EQ(entry(bytes, "word/media/image3.png"), "");
}

// The only option limits the export to the chosen element ids. A chapter not chosen must be
// absent.
TEST(DocxExport, PartialExportAndFileNames) {
    Json book = model::sampleBook();
    std::string keptId, otherId;
    for (const Json& el : book["elements"]) {
        if (el.value("title", "") == "Never Before Dawn") keptId = el["id"];
        if (el.value("title", "") == "The Harbour Market") otherId = el["id"];
    }
    ebook::DocxOptions only;
    only.only = std::set<std::string>{keptId};
    const std::string document = entry(build(book, only), "word/document.xml");
    EXPECT_NE(document.find(">Never Before Dawn<"), std::string::npos);
    EXPECT_EQ(document.find(">The Harbour Market<"), std::string::npos);

    // The title's spaces become hyphens. A part count adds a suffix, singular for one and plural
    // otherwise. A book with no title falls back to Untitled.
    EXPECT_EQ(ebook::docxFileName(book), "The-Lighthouse-Recipe.docx");
    EXPECT_EQ(ebook::docxFileName(book, 1), "The-Lighthouse-Recipe (1 part).docx");
    EXPECT_EQ(ebook::docxFileName(book, 3), "The-Lighthouse-Recipe (3 parts).docx");
    EXPECT_EQ(ebook::docxFileName(model::blankBook()), "Untitled.docx");
}

// Both commands go through the registry as the app would call them. The build command answers with
// bytes and the info command with JSON.
TEST(DocxExport, Commands) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    commands::Request request;
    request.args = {{"book", model::sampleBook()}};
    auto reply = registry.call("ov_build_docx", request);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The reply is a variant. get_if returns null when the build answered with something other
    // than bytes.
    const auto* bytes = std::get_if<commands::Bytes>(&*reply);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(import::convertDocx(bytes->data).ok());

    auto info = registry.call("ov_docx_export_info", request);
    ASSERT_TRUE(info.ok()) << info.error();
    const Json& record = std::get<Json>(*info);
    EXPECT_EQ(record["review"], false);
    EXPECT_EQ(record["fileName"], "The-Lighthouse-Recipe.docx");
    for (const Json& chapter : record["chapters"]) EXPECT_NE(chapter["title"], "Title Page");
    // The info record lists every element but three of the sample's, and none of them is the title
    // page.
    EXPECT_EQ(record["chapters"].size(), model::sampleBook()["elements"].size() - 3);

    struct Bad {
        Json only;
        const char* sentence;
    };
    // An empty id list and a string in place of a list are each refused, with their own message.
    // The only argument is overwritten on each pass.
    for (const Bad& bad : {Bad{Json::array(), "Tick at least one chapter."},
                           Bad{"c1", "The chapters to export must be a list of element ids."}}) {
        request.args["only"] = bad.only;
        auto refused = registry.call("ov_build_docx", request);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), bad.sentence);
    }
    // A book that is not an object must be refused too.
    request.args = {{"book", "not a book"}};
    EXPECT_FALSE(registry.call("ov_build_docx", request).ok());
}

namespace {

// The paragraph properties of the paragraph holding the text, "" when none.
std::string propsOf(const std::string& document, const std::string& text) {
    // "(missing)" differs from "" so that text absent from the document fails the comparison,
    // instead of passing as a paragraph with no properties.
    std::size_t at = document.find(">" + text + "<");
    if (at == std::string::npos) return "(missing)";
    // Looks back to the nearest paragraph opened with a bare <w:p> tag before the text.
    std::size_t p = document.rfind("<w:p>", at);
    std::size_t start = document.find("<w:pPr>", p);
    // When the next property block lies beyond the text, it belongs to a later paragraph, so this
    // one has none. The 7 that follows is the length of <w:pPr>.
    if (start == std::string::npos || start > at) return "";
    start += 7;
    return document.substr(start, document.find("</w:pPr>", start) - start);
}

}  // namespace

// Section headings go down Word's outline one level at a time below the
// chapter's Heading 1, whichever levels the author picked.
TEST(DocxExport, HeadingLevelsNeverSkip) {
    // Traced for chapter One: h3 becomes Heading2 and h4 Heading3; h2 goes back to Heading2; the
    // next h4 becomes Heading3 and not Heading4; then h3 stays Heading3. Chapter Two starts over,
    // so its lone h4 is Heading2.
    Json book = model::blankBook();
    book["elements"] = Json::array({element("chapter", "One", "<h3>A</h3><h4>B</h4><h2>C</h2><h4>D</h4><h3>E</h3>"),
                                    element("chapter", "Two", "<h4>F</h4>")});
    const std::string document = entry(build(book), "word/document.xml");
    const std::pair<const char*, const char*> cases[] = {
        {"A", "Heading2"}, {"B", "Heading3"}, {"C", "Heading2"}, {"D", "Heading3"}, {"E", "Heading3"}, {"F", "Heading2"},
    };
    for (const auto& [text, style] : cases)
        EXPECT_EQ(propsOf(document, text), std::string("<w:pStyle w:val=\"") + style + "\"/>") << text;
}

// One chapter with each block kind the program styles. Each case names the exact paragraph
// properties expected before the text.
TEST(DocxExport, BlocksTakeTheirStyles) {
    Json book = model::blankBook();
    book["elements"] = Json::array({element(
        "chapter", "Blocks",
        "<h3>Sub</h3><hr><p>Mid</p><hr class=\"page-break\">"
        "<blockquote><p>Quoted</p><p class=\"attribution\">Who</p></blockquote>"
        "<div class=\"note\"><p data-nal=\"deep\">Deep</p><p>Plain</p><p data-nal=\"left\">Left</p>"
        "<p data-nal=\"right\">Right</p></div>"
        "<div class=\"center left\"><p>Flush</p></div><div class=\"center right\"><p>Righty</p></div>"
        "<div class=\"center\"><p>Middle</p></div>"
        "<div class=\"texts\"><p class=\"them\">Hi</p><p class=\"me\">Mine</p><p class=\"time\">Noon</p></div>"
        "<pre>let x  = 1;\nlet y = 2;</pre>"
        "<div class=\"callout\"><p class=\"callout-title\">Tip</p><p>Knead well.</p></div>")});
    const std::string bytes = build(book);
    expectWellFormed(bytes);
    const std::string document = entry(bytes, "word/document.xml");
    struct Case {
        const char* text;
        const char* props;
    };
    // A plain rule becomes a centred "***" paragraph. The page-break rule becomes an empty
    // paragraph holding a page break, checked after the table.
    const Case cases[] = {
        {"Sub", "<w:pStyle w:val=\"Heading2\"/>"},
        {"***", "<w:jc w:val=\"center\"/>"},
        {"Quoted", "<w:pStyle w:val=\"OrvelleBlockQuote\"/>"},
        {"Who", "<w:pStyle w:val=\"OrvelleAttribution\"/>"},
        {"Deep", "<w:pStyle w:val=\"OrvelleWrittenNote\"/><w:ind w:left=\"3600\"/>"},
        {"Plain", "<w:pStyle w:val=\"OrvelleWrittenNote\"/><w:ind w:firstLine=\"360\"/>"},
        {"Left", "<w:pStyle w:val=\"OrvelleWrittenNote\"/><w:ind w:firstLine=\"0\"/>"},
        {"Right", "<w:pStyle w:val=\"OrvelleWrittenNote\"/><w:jc w:val=\"right\"/>"},
        {"Flush", "<w:pStyle w:val=\"OrvelleFlushLeft\"/>"},
        {"Righty", "<w:pStyle w:val=\"OrvelleCenteredText\"/><w:jc w:val=\"right\"/>"},
        {"Middle", "<w:pStyle w:val=\"OrvelleCenteredText\"/>"},
        {"Hi", "<w:pStyle w:val=\"OrvelleTextConversation\"/>"},
        {"Mine", "<w:pStyle w:val=\"OrvelleTextConversation\"/><w:ind w:left=\"3600\"/>"},
        {"Noon", "<w:pStyle w:val=\"OrvelleTextConversation\"/><w:jc w:val=\"center\"/>"},
        {"let x  = 1;", "<w:pStyle w:val=\"OrvelleCode\"/>"},
        {"let y = 2;", "<w:pStyle w:val=\"OrvelleCode\"/>"},
        {"Tip", "<w:pStyle w:val=\"OrvelleCalloutTitle\"/>"},
        {"Knead well.", "<w:pStyle w:val=\"OrvelleCallout\"/>"},
    };
    for (const Case& c : cases) EXPECT_EQ(propsOf(document, c.text), c.props) << c.text;
    EXPECT_NE(document.find("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"), std::string::npos);
    // The time stamp in a text conversation is also set in italic.
    EXPECT_NE(document.find("<w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">Noon"), std::string::npos);

    // Every style the body names is defined, and the Word import maps them back.
    const std::string styles = entry(bytes, "word/styles.xml");
    for (const Case& c : cases) {
        std::string props = c.props;
        // Cases without a paragraph style, such as the rule's "***", are skipped. 16 is the length
        // of w:pStyle w:val=", so the substring is the style id.
        std::size_t at = props.find("w:pStyle w:val=\"");
        if (at == std::string::npos) continue;
        std::string id = props.substr(at + 16, props.find('"', at + 16) - at - 16);
        EXPECT_NE(styles.find("w:styleId=\"" + id + "\""), std::string::npos) << id;
    }
    auto conv = import::convertDocx(bytes);
    ASSERT_TRUE(conv.ok()) << conv.error();
    // The importer must turn the styles back into the same classes and elements, including the
    // note depth and the left-aligned centred block.
    for (std::string_view piece : {"data-nal=\"deep\"", "class=\"center left\"", "<p class=\"me\">Mine</p>",
                                   "class=\"callout\"", "class=\"callout-title\"", "<h2>Sub</h2>", "<blockquote>"})
        EXPECT_NE(conv->html.find(piece), std::string::npos) << piece << "\n" << conv->html;
}

// LibreOffice is the strictest reader at hand: it must open the file and
// print it. Skipped where LibreOffice is not installed.
TEST(DocxExport, LibreOfficeOpensTheFile) {
    // The converter is found through the shell. Without it, this case is skipped, not failed.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    Json book = richBook();
    // A review export of the rich book, plus a paragraph with a comment and tracked changes, so
    // that the strict reader also sees the comment and revision parts.
    book["comments"] = {{"m1", {{"text", "Which?"}, {"at", 1767000000000}}}};
    book["elements"].back()["html"] = book["elements"].back()["html"].get<std::string>() +
                                      "<p><span class=\"cmt\" data-cmt=\"m1\">old</span> <del class=\"tc\" "
                                      "data-tc=\"t1\">gone</del><ins class=\"tc\" data-tc=\"t2\">new</ins></p>";
    ebook::DocxOptions review;
    review.review = true;
    const std::string bytes = build(book, review);
    // A directory per process holds the file, the output and the converter's profile, and is
    // removed in one step afterwards.
    auto dir = std::filesystem::temp_directory_path() / ("docx_soffice_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "book.docx", std::ios::binary) << bytes;
    // The user installation lives inside that directory, so the run does not use an existing
    // profile. The timeout bounds a conversion that hangs.
    const std::string command = "cd '" + dir.string() + "' && timeout 180 soffice -env:UserInstallation=file://" +
                                dir.string() + "/profile --headless --convert-to pdf book.docx >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // Checked before the directory is deleted. More than 1000 bytes rules out an empty or stub
    // PDF.
    const bool made = std::filesystem::exists(dir / "book.pdf") && std::filesystem::file_size(dir / "book.pdf") > 1000;
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(made) << "LibreOffice made no PDF of the Word file";
}

// readPicture reads the pixel size from the file header and keeps only bitmap kinds it can embed.
TEST(DocxExport, PictureSizesFromTheHeaders) {
    auto address = [](std::string_view mime, const std::string& bytes) {
        return "data:" + std::string(mime) + ";base64," + base64Encode(bytes);
    };
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x4A\x46\xFF\xC0\x00\x11\x08\x00\x64\x00\xC8", 17);
    const std::string gif = std::string("GIF89a\x2C\x01\x0A\x00", 10);
    struct Case {
        std::string address;
        bool kept;
        const char* ext;
        long width, height;
    };
    const Case cases[] = {
        {address("image/jpeg", jpeg), true, "jpg", 200, 100},
        {address("image/gif", gif), true, "gif", 300, 10},
        {address("image/png", "not a png at all"), true, "png", 600, 400},
        {address("image/webp", "RIFF"), false, "", 0, 0},
        {"https://example.com/a.png", false, "", 0, 0},
        {"data:image/png;base64,", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        auto picture = ebook::docx::readPicture(c.address);
        ASSERT_EQ(picture.has_value(), c.kept) << c.address;
        if (!picture) continue;
        EXPECT_EQ(picture->ext, c.ext);
        EXPECT_EQ(picture->width, c.width) << c.address;
        EXPECT_EQ(picture->height, c.height) << c.address;
    }
}

namespace {

// The corpus is found relative to the source directory given at build time, in a sibling shared
// folder.
std::filesystem::path corpus() { return std::filesystem::path(ORVELLE_SOURCE_DIR) / "../shared/corpus"; }

// Two stages, conversion and then import as a manuscript. A failure at either one yields nullopt.
// The name is given to the import as the file's name.
std::optional<Json> importDocx(const std::string& bytes, std::string_view name) {
    auto conv = import::convertDocx(bytes);
    if (!conv) return std::nullopt;
    auto imported = import::importManuscript(std::move(*conv), name, "docx");
    if (!imported) return std::nullopt;
    return imported->book;
}

// What a round trip must keep: the type and title of every element but the
// front pages the import makes for itself (its copyright page comes back
// titled, since the Word file gives every element a heading), the notes and
// the italic spans.
struct Shape {
    // Type and title of each kept element, joined by a colon, in book order.
    std::vector<std::string> elements;
    std::size_t notes = 0;
    std::size_t italics = 0;
};
Shape shapeOf(const Json& book) {
    Shape shape;
    for (const Json& el : book["elements"]) {
        const std::string type = el.value("type", "");
        if (type == "title" || type == "toc" || type == "copyright") continue;
        shape.elements.push_back(el.value("type", "") + ":" + el.value("title", ""));
        shape.italics += count(el.value("html", ""), "<em>");
    }
    if (book.contains("notes")) shape.notes = book["notes"].size();
    return shape;
}

}  // namespace

// A real manuscript imported, exported and imported again keeps its shape.
TEST(DocxExport, CorpusManuscriptsRoundTrip) {
    // If the first manuscript is missing, GTEST_SKIP leaves the whole case, so the second is never
    // tried.
    for (const char* stem : {"pride-and-prejudice", "vindication-of-the-rights-of-woman"}) {
        auto path = corpus() / (std::string(stem) + ".docx");
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "the shared corpus is not beside the checkout";
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as bytes through stream iterators.
        const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto book = importDocx(original, std::string(stem) + ".docx");
        ASSERT_TRUE(book) << stem;
        // The book imported from the original is exported and imported again. Its shape and title
        // must match the first import, not the original file.
        auto again = importDocx(build(*book), std::string(stem) + ".docx");
        ASSERT_TRUE(again) << stem;
        const Shape before = shapeOf(*book), after = shapeOf(*again);
        EXPECT_EQ(after.elements, before.elements) << stem;
        EXPECT_EQ(after.notes, before.notes) << stem;
        EXPECT_EQ(after.italics, before.italics) << stem;
        EXPECT_EQ((*again)["title"], (*book)["title"]) << stem;
    }
}
