// The publishing commands against a library store: what the page does when a
// page shared by two books changes, and a box set that stores accept.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "../ebook/epubcheck.h"
#include "core/commands/registry.h"
#include "core/ebook/epub.h"
#include "core/model/store.h"

namespace orvelle::publish {
namespace {

using json::Json;

// Each test gets its own data folder named by process id and test name. XDG_DATA_HOME is set
// before sharedStore is called so the store lives there. TearDown drops the store before deleting
// the folder.
class PublishCommands : public ::testing::Test {
protected:
    std::filesystem::path dir;
    commands::Registry registry;
    std::shared_ptr<model::Store> store;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() / ("orvelle-pubcmd-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(dir);
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        commands::registerEngineCommands(registry);
        auto shared = model::sharedStore();
        ASSERT_TRUE(shared.ok()) << shared.error();
        store = *shared;
    }
    void TearDown() override {
        store.reset();
        std::filesystem::remove_all(dir);
    }

    Json call(const std::string& name, Json args) {
        commands::Request request;
        request.args = std::move(args);
        auto reply = registry.call(name, request);
        EXPECT_TRUE(reply.ok()) << name << ": " << (reply.ok() ? "" : reply.error());
        // Returns null on failure or on a reply that is not JSON, so the callers' is_object
        // assertions stop the test.
        if (!reply.ok() || !std::holds_alternative<Json>(*reply)) return nullptr;
        return std::get<Json>(*reply);
    }
    Json book(std::string id, std::string title, Json elements) {
        return Json{{"id", id}, {"title", title}, {"author", "Jane Quill"}, {"language", "en"}, {"savedAt", 1},
                    {"elements", elements}};
    }
    Json chapter(std::string id, std::string html) { return Json{{"id", id}, {"type", "chapter"}, {"title", ""}, {"html", html}}; }
    Json stored(const std::string& id) { return **store->loadBook(id); }
};

// The source's chapter c1 is added as a sneak peek to books a and b, and both are saved. Then the
// source chapter's html and synopsis are edited.
TEST_F(PublishCommands, ASneakPeekEditedInItsSourceUpdatesEverywhere) {
    Json source = book("src", "Next Tale", Json::array({chapter("c1", "<p>First draft</p>")}));
    ASSERT_TRUE(store->putBook(source).ok());
    for (const char* id : {"a", "b"}) {
        Json user = book(id, std::string("Book ") + id, Json::array({chapter("x", "<p>Own</p>")}));
        Json added = call("ov_add_sneak_peek", {{"book", user}, {"sourceId", "src"}, {"ids", {"c1"}}});
        ASSERT_TRUE(added.is_object());
        ASSERT_TRUE(store->putBook(added["book"]).ok());
    }
    // Reloaded from the store so the edit starts from the saved copy.
    source = stored("src");
    source["elements"][0]["html"] = "<p>Second draft</p>";
    source["elements"][0]["synopsis"] = "planning only";

    Json users = call("ov_reuse_users", {{"book", source}, {"el", "c1"}, {"edited", true}});
    ASSERT_EQ(users["users"].size(), 2u);
    EXPECT_EQ(users["changed"], 2);
    EXPECT_EQ(users["title"], "“Chapter” is used in 2 other books. Update them too?");
    EXPECT_EQ(users["button"], "Update Them");

    // After the update, each book's copy gets the new html but keeps its own "Chapter One" title
    // and no synopsis. Each book also has two saved versions.
    Json done = call("ov_update_shared_in", {{"book", source}, {"el", "c1"}, {"ids", {"a", "b"}}});
    EXPECT_EQ(done["message"], "Updated “Chapter” in “Book a”, “Book b”.");
    ASSERT_TRUE(store->putBook(source).ok());
    for (const char* id : {"a", "b"}) {
        Json updated = stored(id);
        EXPECT_EQ(updated["elements"][2]["html"], "<p>Second draft</p>") << id;
        EXPECT_EQ(updated["elements"][2]["title"], "Chapter One") << id;  // the peek's own title stays
        EXPECT_FALSE(updated["elements"][2].contains("synopsis")) << id;
        EXPECT_EQ((*store->versions(id)).size(), 2u) << id;  // before the peek, before the update
        Json check = call("ov_check_reuse", {{"book", updated}});
        EXPECT_EQ(check["indicator"], "⟲ 1 reused") << id;
    }
    Json after = call("ov_reuse_users", {{"book", source}, {"el", "c1"}});
    EXPECT_EQ(after["changed"], 0);
    // rfind with start 0 checks only that the message begins with this text.
    EXPECT_EQ(after["message"].get<std::string>().rfind("Every book that uses “Chapter” has it as it is now: “Book ", 0), 0u);
}

// Both books use the note ids n1 and n2, yet the box set has four notes, so each book's notes are
// kept separately. The result must pass epubcheck for Kindle and Kobo, and the test is skipped
// when epubcheck is absent.
TEST_F(PublishCommands, ABoxSetOfADuplicatedBookIsAValidEbook) {
    Json first = book("b1", "Dawn", Json::array({chapter("c1", "<p>One<sup class=\"noteref\" data-note=\"n1\"></sup></p>"),
                                                 chapter("c2", "<p>Two<sup class=\"noteref\" data-note=\"n2\"></sup></p>")}));
    first["notes"] = {{"n1", {{"kind", "end"}, {"html", "<p>End note</p>"}}},
                      {"n2", {{"kind", "foot"}, {"html", "<p>Foot note</p>"}}}};
    Json copy = first;
    copy["id"] = "b2";
    copy["title"] = "Dawn Again";
    ASSERT_TRUE(store->putBook(first).ok());
    ASSERT_TRUE(store->putBook(copy).ok());

    Json made = call("ov_create_box_set", {{"ids", {"b1", "b2"}}});
    ASSERT_TRUE(made.is_object());
    EXPECT_EQ(made["message"], "Made a box set of 2 books. It opens in its own window.");
    Json box = stored(made["id"]);
    EXPECT_EQ(box["notes"].size(), 4u);
    for (const char* platform : {"kindle", "kobo"}) {
        auto epub = ebook::buildEpub(box, {platform});
        ASSERT_TRUE(epub.ok()) << epub.error();
        auto checked = ebook::testing::epubcheck(epub->bytes, std::string("boxset-") + platform);
        if (!checked) GTEST_SKIP() << "epubcheck is not installed";
        EXPECT_EQ(checked->first, 0) << checked->second;
    }

    // An id with no stored book makes the command fail with a message.
    commands::Request request;
    request.args = {{"ids", {"nothing"}}};
    auto refused = registry.call("ov_create_box_set", request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Those books couldn’t be opened.");
}

}  // namespace
}  // namespace orvelle::publish
