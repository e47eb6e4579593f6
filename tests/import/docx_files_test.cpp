// The Word reader on real files: documents written by pandoc from
// tests/import/fixtures/*.md (see make_fixtures.sh), and the corpus
// manuscripts when the shared corpus sits beside the checkout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/import/convert.h"
#include "tests/import/docx_fixture.h"

namespace orvelle::import {
namespace {

// Reads in binary mode so the zip bytes of a .docx reach the converter unchanged. A file that
// cannot be opened gives an empty string rather than throwing, so the failure only shows in the
// conversion result.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the path from the configured source directory, so the tests find their fixtures whatever
// directory they run from.
std::string fixture(const char* name) {
    return readFile(std::filesystem::path(ORVELLE_SOURCE_DIR) / "tests/import/fixtures" / name);
}

// Each search restarts one character past the last hit, so overlapping matches count: count("aaa",
// "aa") is 2. An empty needle matches at every position, giving s.size() + 1.
std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

// The expected strings are matched against the masked html, where generated ids appear as ID. The
// fixed option value shows up as data-at on each tracked change, which keeps those expectations
// stable.
TEST(DocxFiles, PandocManuscriptComesThroughWhole) {
    auto r = convertDocx(fixture("manuscript.docx"), ConvertOptions{1700000000000});
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string html = testing::maskIds(r->html);
    EXPECT_EQ(r->title, "The Lighthouse Keeper");
    EXPECT_EQ(r->author, "Mara Quill");
    // A clean source must convert with no warnings at all, not just without failing.
    EXPECT_TRUE(r->warnings.empty());

    // Title and author must be adjacent paragraphs, with nothing emitted between them.
    EXPECT_TRUE(has(html, "<p class=\"doc-title\">The Lighthouse Keeper</p><p class=\"doc-author\">Mara Quill</p>"));
    EXPECT_TRUE(has(html, "<h1>Chapter One: The Storm</h1>"));
    EXPECT_TRUE(has(html, "<h1>Chapter Two</h1>"));
    EXPECT_TRUE(has(html, "The wind came <em>off the sea</em> at dusk, and <strong>Elena</strong> counted the "
                          "<span class=\"smallcaps\">small capitals</span> on the chart."
                          "<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup> She "
                          "<span class=\"underline\">underlined</span> the date."));
    // Deletion comes before insertion, and both carry the same timestamp taken from the options.
    EXPECT_TRUE(has(html, "Her <del class=\"tc\" data-tc=\"ID\" data-at=\"1700000000000\">old</del>"
                          "<ins class=\"tc\" data-tc=\"ID\" data-at=\"1700000000000\">new</ins> lamp was lit."));
    EXPECT_TRUE(has(html, "<p><span class=\"cmt\" data-cmt=\"ID\">The tide turned at nine.</span></p>"));
    EXPECT_TRUE(has(html, "<blockquote><p>The sea gives, and the sea takes.</p></blockquote>"));
    // The ordered list sits inside the second item, after its text, and a separate ordered list
    // follows the bulleted one directly.
    EXPECT_TRUE(has(html, "<ul><li>rope</li><li>lantern<ol><li>wick</li><li>oil</li></ol></li><li>bread</li></ul>"
                          "<ol><li>First watch</li><li>Second watch</li></ol>"));
    EXPECT_TRUE(has(html, "<thead><tr><th><p>Hour</p></th><th><p>Light</p></th></tr></thead>"));
    EXPECT_TRUE(has(html, "<tr><td><p>Ten</p></td><td><p>Dim</p></td></tr>"));
    // Only the start of the data URI is compared, so the test does not depend on the full encoded
    // image.
    EXPECT_TRUE(has(html, "<img src=\"data:image/png;base64,iVBORw0KGgo"));
    EXPECT_TRUE(has(html, "alt=\"The lamp room\""));
    EXPECT_TRUE(has(html, "<div class=\"texts\"><p class=\"contact\"><strong>Mum</strong></p>"
                          "<p class=\"them\">Are you home?</p></div>"));
    EXPECT_TRUE(has(html, "See <a href=\"https://example.com/almanac\">the almanac</a> for tides."
                          "<sup><a href=\"#footnote-2\" id=\"footnote-ref-2\">2</a></sup>"));
    // The space Word puts after a note's own number stays; cutting chapters trims it.
    EXPECT_TRUE(has(html, "<li id=\"footnote-1\"><p> The storm of <em>1887</em>, the worst on record.</p></li>"));
    EXPECT_TRUE(has(html, "<li id=\"footnote-2\"><p> An endnote-like aside.</p></li>"));

    // Comments come back keyed by id, with their text and author kept apart from the html.
    ASSERT_EQ(r->comments.size(), 1u);
    const json::Json& comment = r->comments.begin()->second;
    EXPECT_EQ(comment["text"], "Check this date.");
    EXPECT_EQ(comment["author"], "Ann Editor");
    // Searches the unmasked html, because masking would hide the key that ties the span to its
    // comment.
    EXPECT_NE(r->html.find("data-cmt=\"" + r->comments.begin()->first + "\""), std::string::npos);
}

// Checks a subset of the previous test's expectations against a second fixture with the same
// content. Author, warnings, image and link are not checked here.
TEST(DocxFiles, LibreOfficeManuscriptComesThroughWhole) {
    auto r = convertDocx(fixture("lo-manuscript.docx"), ConvertOptions{1700000000000});
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string html = testing::maskIds(r->html);
    EXPECT_EQ(r->title, "The Lighthouse Keeper");
    EXPECT_TRUE(has(html, "<p class=\"doc-title\">The Lighthouse Keeper</p><p class=\"doc-author\">Mara Quill</p>"
                          "<h1>Chapter One: The Storm</h1>"));
    EXPECT_TRUE(has(html, "counted the <span class=\"smallcaps\">small capitals</span> on the chart."
                          "<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup>"));
    EXPECT_TRUE(has(html, "Her <del class=\"tc\" data-tc=\"ID\" data-at=\"1700000000000\">old</del>"
                          "<ins class=\"tc\" data-tc=\"ID\" data-at=\"1700000000000\">new</ins> lamp was lit."));
    EXPECT_TRUE(has(html, "<p><span class=\"cmt\" data-cmt=\"ID\">The tide turned at nine.</span></p>"));
    EXPECT_TRUE(has(html, "<ul><li>rope</li><li>lantern<ol><li>wick</li><li>oil</li></ol></li><li>bread</li></ul>"
                          "<ol><li>First watch</li><li>Second watch</li></ol>"));
    EXPECT_TRUE(has(html, "<thead><tr><th><p>Hour</p></th><th><p>Light</p></th></tr></thead>"));
    EXPECT_TRUE(has(html, "<div class=\"texts\"><p class=\"contact\"><strong>Mum</strong></p>"
                          "<p class=\"them\">Are you home?</p></div>"));
    EXPECT_TRUE(has(html, "<li id=\"footnote-1\"><p> The storm of <em>1887</em>, the worst on record.</p></li>"));
    ASSERT_EQ(r->comments.size(), 1u);
    EXPECT_EQ(r->comments.begin()->second["text"], "Check this date.");
}

TEST(DocxFiles, ChapterLinesWithoutHeadingStyles) {
    // Runs with default options and compares the whole output for equality. Lines that only read
    // like chapter titles must become h1, and no title or author paragraphs may appear.
    auto r = convertDocx(fixture("chapters.docx"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->html, "<h1>Chapter 1</h1><p>The first morning was grey.</p>"
                       "<h1>Chapter 2: The Boat</h1><p>The boat came in at noon.</p>");
}

// Points at a sibling of the source directory, outside the checkout itself.
std::filesystem::path corpus() { return std::filesystem::path(ORVELLE_SOURCE_DIR) / "../shared/corpus"; }

TEST(DocxFiles, CorpusNovelsKeepTheirChaptersAndNotes) {
    // Skips rather than fails when the corpus is absent, and decides that from the first novel
    // alone.
    if (!std::filesystem::exists(corpus() / "pride-and-prejudice.docx"))
        GTEST_SKIP() << "the shared corpus is not beside the checkout";

    auto pride = convertDocx(readFile(corpus() / "pride-and-prejudice.docx"));
    ASSERT_TRUE(pride.ok()) << pride.error();
    EXPECT_EQ(pride->title, "Pride and Prejudice");
    EXPECT_EQ(pride->author, "Jane Austen");
    // Exact counts pin both chapter detection (61 chapters, the last one named) and block quotes.
    EXPECT_EQ(count(pride->html, "<h1>"), 61u);
    EXPECT_TRUE(has(pride->html, "<h1>Chapter 61</h1>"));
    EXPECT_EQ(count(pride->html, "<blockquote>"), 17u);
    // A lower bound only, so the test checks that emphasis survives in bulk without fixing its
    // exact count.
    EXPECT_GE(count(pride->html, "<em>"), 400u);
    EXPECT_TRUE(has(pride->html, "<p>It is a truth universally acknowledged, that a single man in possession of a "
                                 "good fortune, must be in want of a wife.</p>"));

    auto vindication = convertDocx(readFile(corpus() / "vindication-of-the-rights-of-woman.docx"));
    ASSERT_TRUE(vindication.ok()) << vindication.error();
    EXPECT_EQ(count(vindication->html, "<h1>"), 15u);
    EXPECT_EQ(count(vindication->html, "<h2>"), 11u);
    // Counts note references in the text. Together with the last note id present and no
    // footnote-38, this fixes the note list at exactly 37.
    EXPECT_EQ(count(vindication->html, "href=\"#footnote-"), 37u);
    EXPECT_TRUE(has(vindication->html, "<li id=\"footnote-37\">"));
    EXPECT_FALSE(has(vindication->html, "footnote-38"));
}

}  // namespace
}  // namespace orvelle::import
