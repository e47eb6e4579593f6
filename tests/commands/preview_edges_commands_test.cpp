// The commands of the ebook device preview (its parts) and of the Special
// Edition pane (the closed edge's size, preparing a chosen picture).
#include <gtest/gtest.h>

#include <variant>

#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/print/pdf_images.h"
#include "core/print/print_emoji.h"

using namespace orvelle;
using json::Json;

namespace {

// Each call builds a fresh registry. A failed reply's sentence is passed on through fail, and a
// successful one is unwrapped to its Json.
Result<Json> call(const std::string& name, Json args) {
    commands::Registry r;
    commands::registerEngineCommands(r);
    commands::Request request;
    request.args = std::move(args);
    auto reply = r.call(name, request);
    if (!reply) return fail(reply.error());
    return std::get<Json>(*reply);
}

Json chapter(const std::string& id, const std::string& title, const std::string& html) {
    return {{"id", id}, {"type", "chapter"}, {"title", title}, {"html", html}};
}

// Chapter c1 links to c2 and c3 through internal-link anchors. c3 is marked print-only, so the
// ebook leaves it out and c1's link to it points at nothing.
Json previewBook() {
    Json book = {{"title", "The Lighthouse"}, {"author", "Ann Example"}, {"cover", "data:image/png;base64,iVBORw0KGgo="}};
    book["elements"] = Json::array({chapter("c1", "Arrival",
                                            "<p>See <a class=\"internal-link\" data-target=\"c2\">the storm</a> and "
                                            "<a class=\"internal-link\" data-target=\"c3\">the paper</a>.</p>"),
                                    chapter("c2", "The Storm", "<p>Wind.</p>"),
                                    chapter("c3", "Paper Only", "<p>Only in print.</p>")});
    book["elements"][2]["includeIn"] = "print";
    return book;
}

}  // namespace

// Each part carries "i", the element's index in the book's elements, with -1 for the cover. So
// Kobo gives -1, 0, 1, and the dropped c3 (index 2) has no part. Each section's id is "pv-" plus
// the element id, and internal links are rewritten to those ids instead of "#el-" anchors.
TEST(PreviewParts, EveryEbookElementInItsSectionWithLinksBetweenThem) {
    auto reply = call("ov_preview_parts", {{"book", previewBook()}, {"platform", "kobo"}});
    ASSERT_TRUE(reply) << reply.error();
    const Json& parts = (*reply)["parts"];
    // Kobo carries the cover; the print-only chapter is left out.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]["i"], -1);
    EXPECT_NE(parts[0]["html"].get<std::string>().find("alt=\"The Lighthouse\""), std::string::npos);
    EXPECT_EQ(parts[1]["i"], 0);
    EXPECT_EQ(parts[2]["i"], 1);
    EXPECT_EQ(parts[2]["title"], "The Storm");
    EXPECT_EQ(parts[2]["type"], "chapter");
    const std::string first = parts[1]["html"];
    EXPECT_EQ(first.rfind("<section class=\"pv-part\" id=\"pv-c1\">", 0), 0u) << first;
    EXPECT_NE(first.find("href=\"#pv-c2\""), std::string::npos) << first;
    EXPECT_EQ(first.find("#el-"), std::string::npos) << first;
    // A link to an element the ebook leaves out keeps only its words.
    EXPECT_NE(first.find("and the paper."), std::string::npos) << first;

    // Kindle files carry the cover only when the author asks.
    auto kindle = call("ov_preview_parts", {{"book", previewBook()}, {"platform", "kindle"}});
    // For Kindle the first part is element 0: this book does not ask for the cover there, so there
    // is no -1 part.
    ASSERT_TRUE(kindle);
    EXPECT_EQ((*kindle)["parts"][0]["i"], 0);

    // An unknown platform fails with a sentence naming it rather than falling back to a default.
    auto unknown = call("ov_preview_parts", {{"book", previewBook()}, {"platform", "scroll"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Orvelle doesn’t know the store platform “scroll”.");
}

// Kindle, Kobo and Nook draw no emoji of their own: the preview shows the
// pictures their files carry; Apple Books keeps the text.
TEST(PreviewParts, EmojiArePicturesWhereTheStoreFileHasThem) {
    // The test is skipped when the emoji pictures are absent. For Kobo each emoji must appear as
    // an inline data-address picture, not as a path into images/emoji/. Apple Books must have no
    // img at all.
    if (!print::emojiPack()) GTEST_SKIP() << "the emoji pictures are not fetched (scripts/assets)";
    Json book = previewBook();
    book["elements"][1]["html"] = "<p>Wind \u2600\uFE0F and \u2600\uFE0F again.</p>";
    auto kobo = call("ov_preview_parts", {{"book", book}, {"platform", "kobo"}});
    ASSERT_TRUE(kobo) << kobo.error();
    const std::string html = (*kobo)["parts"][2]["html"];
    EXPECT_NE(html.find("<img class=\"emoji\" src=\"data:image/png;base64,"), std::string::npos) << html;
    EXPECT_EQ(html.find("images/emoji/"), std::string::npos) << html;
    auto apple = call("ov_preview_parts", {{"book", book}, {"platform", "apple"}});
    ASSERT_TRUE(apple);
    EXPECT_EQ((*apple)["parts"][2]["html"].get<std::string>().find("<img"), std::string::npos);
}

// The height, 9 in, comes from the 6x9 trim. The pixel sizes are the inches at 300 px an inch,
// rounded: 0.676 × 300 = 202.8 gives 203, and 9 × 300 = 2700. Cream paper makes the same 300 pages
// thicker. Ten pages are reported as 24. A missing count is taken as 200 pages and an empty paper
// as white. "color" is written "colour" in the note.
TEST(EdgesCommands, TheSizeNoteFollowsPagesPaperAndTrim) {
    struct Case {
        Json pages;
        const char* paper;
        const char* note;
    };
    const Case cases[] = {
        {300, "white", "Edge picture size for a designer: 0.676 × 9.000 in (203 × 2700 px), for 300 pages on white paper."},
        {300, "cream", "Edge picture size for a designer: 0.750 × 9.000 in (225 × 2700 px), for 300 pages on cream paper."},
        {10, "color", "Edge picture size for a designer: 0.056 × 9.000 in (17 × 2700 px), for 24 pages on colour paper."},
        {nullptr, "", "Edge picture size for a designer: 0.450 × 9.000 in (135 × 2700 px), for 200 pages on white paper."},
    };
    for (const Case& c : cases) {
        Json book = {{"elements", Json::array()}, {"print", {{"trim", "6x9"}}}, {"edges", {{"paper", c.paper}}}};
        if (!c.pages.is_null()) book["printPageCount"] = c.pages;
        auto reply = call("ov_edges_info", {{"book", book}});
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)["note"], c.note);
        EXPECT_DOUBLE_EQ((*reply)["height"].get<double>(), 9);
    }
}

// The 5000 × 500 drawing comes back as 4000 × 400, so the 10:1 shape is kept while the width is
// brought to 4000. A JPEG carries no alpha, so transparency is flattened onto white. Half of 0x20
// over 255 is (32 + 255) / 2 = 143, and the tolerance of 12 allows for JPEG loss.
TEST(EdgesCommands, AChosenPictureIsKeptAsAJpegWithinItsLimits) {
    // A half-transparent drawing, wider than the limit.
    const std::string wide =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5000\" height=\"500\">"
        "<rect width=\"5000\" height=\"500\" fill=\"#204080\" fill-opacity=\"0.5\"/></svg>";
    auto reply = call("ov_edge_picture", {{"picture", "data:image/svg+xml;base64," + base64Encode(wide)}});
    ASSERT_TRUE(reply) << reply.error();
    const std::string address = (*reply)["picture"];
    ASSERT_EQ(address.rfind("data:image/jpeg;base64,", 0), 0u);
    auto pixels = print::decodePicture(*dataAddressBytes(address));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 4000);
    EXPECT_EQ(pixels->height, 400);
    EXPECT_TRUE(pixels->alpha.empty());
    // Drawn on white, not black: half of #204080 over white.
    EXPECT_NEAR(static_cast<unsigned char>(pixels->samples[0]), (0x20 + 255) / 2, 12);

    // Bytes that are no picture, a number instead of a string, and a file path all get the same
    // sentence.
    for (Json bad : {Json("data:image/png;base64," + base64Encode("not a picture")), Json(12), Json("/etc/passwd")}) {
        auto refused = call("ov_edge_picture", {{"picture", bad}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "That picture couldn’t be read. Try a JPEG or PNG.");
    }
}
