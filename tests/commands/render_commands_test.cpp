/*
 * Checks the content commands: cleaning HTML, splitting editor HTML into typed blocks and back
 * again, and adding the endnotes page at most once.
 */
#include <gtest/gtest.h>

#include <variant>

#include "core/commands/registry.h"

using namespace orvelle;
using json::Json;

namespace {

// Builds a fresh engine registry per call. It gives the reply's Json, or fails with the command's
// sentence.
Result<Json> call(const std::string& name, Json args) {
    commands::Registry r;
    commands::registerEngineCommands(r);
    commands::Request request;
    request.args = std::move(args);
    auto reply = r.call(name, request);
    if (!reply) return fail(reply.error());
    return std::get<Json>(*reply);
}

}  // namespace

// The on-attribute is dropped, and so is the script element with its contents. hr becomes a
// "break" block and h2 a "subhead". Turning the blocks into editor HTML and splitting it again
// must give back the same three blocks.
TEST(RenderCommands, ContentRoundTrip) {
    auto safe = call("ov_safe_html", {{"html", "<p onclick=\"x()\">Hi<script>bad()</script></p>"}});
    ASSERT_TRUE(safe.ok());
    EXPECT_EQ(*safe, "<p>Hi</p>");

    auto blocks = call("ov_to_blocks", {{"html", "<p>One</p><hr><h2>Two</h2>"}});
    ASSERT_TRUE(blocks.ok());
    ASSERT_EQ(blocks->size(), 3u);
    EXPECT_EQ((*blocks)[1]["type"], "break");
    EXPECT_EQ((*blocks)[2]["type"], "subhead");

    auto html = call("ov_blocks_to_editor_html", {{"blocks", *blocks}});
    ASSERT_TRUE(html.ok());
    auto again = call("ov_to_blocks", {{"html", *html}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *blocks);

    auto bad = call("ov_blocks_to_editor_html", {{"blocks", "p"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "The blocks must be a list.");
}

// The first call appends an endnotes element and sets endnotesAdded. The second book still carries
// that flag with the page deleted, so nothing is added and it keeps its single element.
TEST(RenderCommands, EndnotesPageIsAddedOnce) {
    Json book = {{"elements", Json::array({Json{{"id", "a"}, {"type", "chapter"}, {"title", ""}, {"html", ""}}})}};
    auto first = call("ov_ensure_endnotes_page", {{"book", book}});
    ASSERT_TRUE(first.ok());
    EXPECT_EQ((*first)["added"], true);
    EXPECT_EQ((*first)["book"]["elements"].back()["type"], "endnotes");
    EXPECT_EQ((*first)["book"]["endnotesAdded"], true);

    // The author removed the page again: inserting another endnote leaves it out.
    Json removed = (*first)["book"];
    removed["elements"].erase(removed["elements"].size() - 1);
    auto second = call("ov_ensure_endnotes_page", {{"book", removed}});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ((*second)["added"], false);
    EXPECT_EQ((*second)["book"]["elements"].size(), 1u);
}
