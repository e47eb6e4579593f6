// Profile changes reaching every book of a library store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/model/store.h"
#include "core/publish/library_profiles.h"
#include "core/publish/profiles.h"

namespace orvelle::publish {
namespace {

class LibraryProfiles : public ::testing::Test {
protected:
    // Scratch directory unique to this process and test name, so separate tests and concurrent
    // runs never open the same database file; it is wiped in SetUp before opening and again in
    // TearDown.
    std::filesystem::path dir;
    // Fake time for the store. The lambda in SetUp pre-increments it, so each read gives one more
    // than the last and stamps rise strictly in call order; book() copies the current value into
    // savedAt without advancing it.
    std::int64_t clock = 1797000000000;
    std::unique_ptr<model::Store> store;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() / ("orvelle-publish-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears anything left by an earlier aborted run with the same process id and test name,
        // so the store always opens empty.
        std::filesystem::remove_all(dir);
        // The clock lambda captures this, so the store must not outlive the fixture; TearDown
        // resets it before the directory goes.
        auto opened = model::Store::open((dir / "vamel.sqlite").string(), [this] { return ++clock; });
        ASSERT_TRUE(opened.ok()) << opened.error();
        store = std::move(*opened);
        // With this flag already set, loadProfiles does not build profiles from the books'
        // authors; the migration test deletes the flag to get that behaviour.
        ASSERT_TRUE(store->putMeta("profilesMigrated", true).ok());
    }
    void TearDown() override {
        // Closes the store before its directory is removed, so the database file is no longer held
        // open.
        store.reset();
        std::filesystem::remove_all(dir);
    }

    Json book(std::string id, std::string title, std::string author, std::string series, std::string number) {
        Json b = {{"id", id}, {"title", title}, {"author", author}, {"language", "en"}, {"seriesName", series},
                  {"seriesNumber", number}, {"savedAt", clock}, {"contributors", Json::array()},
                  {"elements", Json::array({{{"id", "cp" + id}, {"type", "copyright"}, {"html", "<p>Copyright © 2025 " + author + "</p>"}},
                                            {{"id", "c" + id}, {"type", "chapter"}, {"html", "<p>Story</p>"}},
                                            {{"id", "ab" + id}, {"type", "about"}, {"html", "<p>Old bio</p>"}},
                                            {{"id", "al" + id}, {"type", "alsoby"}, {"html", "<p>Old list</p>"}}})}};
        return b;
    }
    void put(const Json& b) { ASSERT_TRUE(store->putBook(b).ok()); }
    // Reads what was saved in the store, never the caller's in-memory copy; the open-book checks
    // below depend on that difference.
    Json stored(const std::string& id) { return **store->loadBook(id); }
    // Returns the html of the first element of the given type, or an empty string when there is no
    // such element or it has no html.
    std::string page(const Json& b, const char* type) {
        for (const Json& el : b["elements"])
            if (el["type"] == type) return el.value("html", "");
        return "";
    }
};

TEST_F(LibraryProfiles, LinkedPagesFollowRenamesNewBooksAndBios) {
    put(book("b1", "Dawn", "Jane Quill", "Tides", "1"));
    put(book("b2", "Dusk", "Jane Quill", "Tides", "2"));
    // The last argument is null here; linkBackMatter below passes an in-memory book in the same
    // position.
    auto added = saveProfile(*store, Json{{"name", "Jane Quill"}, {"bio", "First bio."}}, nullptr);
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added->message, "Added Jane Quill");
    const std::string pid = added->profiles[0]["id"];

    // The offer only counts pages and builds the question; nothing is linked until linkBackMatter
    // runs.
    auto offer = linkBackMatterOffer(*store, {"b1", "b2"}, pid, nullptr);
    ASSERT_TRUE(offer.ok());
    // Two linked page types (About the Author and Also By) in each of two books: 2 × 2 = 4.
    EXPECT_EQ((*offer)["pages"], 4);
    EXPECT_EQ((*offer)["question"].get<std::string>().rfind(
                  "Keep the About the Author and Also By pages up to date from Jane Quill? That’s 4 pages in 2 books.", 0),
              0u);
    // b1 is the open book: changed in memory, not in the store.
    Json open = stored("b1");
    auto linked = linkBackMatter(*store, {"b1", "b2"}, pid, &open);
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_EQ(linked->message, "4 pages now follow Jane Quill");
    EXPECT_NE(page(open, "about").find("First bio."), std::string::npos);
    // b1 was only changed in memory, so its saved copy still holds the placeholder.
    EXPECT_EQ(page(stored("b1"), "about"), "<p>Old bio</p>");
    EXPECT_NE(page(stored("b2"), "about").find("First bio."), std::string::npos);
    // b2's Also By now lists b1's title from the same series.
    EXPECT_NE(page(stored("b2"), "alsoby").find("Dawn"), std::string::npos);
    // Linking b2 in the store kept one earlier version of it.
    EXPECT_EQ((*store->versions("b2")).size(), 1u);  // the earlier text stays in History
    // Saves the in-memory b1, so the refresh and rename below find it linked.
    put(open);

    // A third book of the series reaches both books' Also By.
    put(book("b3", "Noon", "Jane Quill", "Tides", "3"));
    // Called with the profile and the new book; the count of 2 is b1 and b2, whose Also By gain
    // the new title, while b3 itself has no linked pages.
    auto refreshed = refreshLibrary(*store, pid, "b3");
    ASSERT_TRUE(refreshed.ok());
    EXPECT_EQ(*refreshed, 2);
    for (const char* id : {"b1", "b2"}) EXPECT_NE(page(stored(id), "alsoby").find("Noon"), std::string::npos) << id;

    // Renaming and a new bio reach every book, even one not yet assigned.
    Json profile = linked->profiles[0];
    profile["name"] = "Jane Q. Quill";
    profile["bio"] = "Second bio.";
    auto renamed = saveProfile(*store, profile, nullptr);
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    EXPECT_EQ(renamed->message, "Saved Jane Q. Quill");
    for (const char* id : {"b1", "b2", "b3"}) {
        Json b = stored(id);
        EXPECT_EQ(b["author"], "Jane Q. Quill") << id;
        EXPECT_EQ(b["profileId"], pid) << id;
        EXPECT_NE(page(b, "copyright").find("Jane Q. Quill"), std::string::npos) << id;
    }
    // b3 is left out because its About page was never linked.
    for (const char* id : {"b1", "b2"}) EXPECT_NE(page(stored(id), "about").find("Second bio."), std::string::npos) << id;

    // A name of only whitespace is refused.
    auto refused = saveProfile(*store, Json{{"name", " "}}, nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Give the author a pen name.");
    // The duplicate check ignores case: the lowercase name matches the saved one.
    auto twice = saveProfile(*store, Json{{"name", "jane q. quill"}}, nullptr);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "There’s already an author called Jane Q. Quill in the Library.");
}

TEST_F(LibraryProfiles, DeletingKeepsTheBooksAndRemembersTheName) {
    put(book("b1", "Dawn", "Ann", "", ""));
    auto added = saveProfile(*store, Json{{"name", "Ann"}}, nullptr);
    ASSERT_TRUE(added.ok());
    const std::string pid = added->profiles[0]["id"];
    Json b1 = stored("b1");
    b1["profileId"] = pid;
    put(b1);
    // Deleting the only profile leaves an empty list.
    auto gone = deleteProfile(*store, pid, nullptr);
    ASSERT_TRUE(gone.ok()) << gone.error();
    EXPECT_TRUE(gone->profiles.empty());
    // The deleted name is remembered in lowercase.
    EXPECT_EQ(deletedAuthors(*store), Json::array({"ann"}));
    // The book loses its link but keeps its author text.
    EXPECT_FALSE(stored("b1").contains("profileId"));
    EXPECT_EQ(stored("b1")["author"], "Ann");
    // Adding the name again, in any case, removes it from the deleted list.
    ASSERT_TRUE(saveProfile(*store, Json{{"name", "ANN"}}, nullptr).ok());
    EXPECT_TRUE(deletedAuthors(*store).empty());
}

TEST_F(LibraryProfiles, LoadingMigratesOnceAndChecksImportedFields) {
    // Without the flag, the next loadProfiles runs the migration.
    ASSERT_TRUE(store->deleteMeta("profilesMigrated").ok());
    put(book("b1", "Dawn", "Bo", "", ""));
    // Imported profile whose web and photo values the loader is expected to blank.
    ASSERT_TRUE(store->putMeta("profiles", Json::array({{{"id", "px"}, {"name", "Imported"},
                                                         {"web", "javascript:alert(1)"},
                                                         {"photo", "data:image/svg+xml;base64,AA"}}})).ok());
    Json profiles = loadProfiles(*store);
    // The imported profile plus one made from b1's author, Bo.
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0]["web"], "");
    EXPECT_EQ(profiles[0]["photo"], "");
    EXPECT_EQ(profiles[1]["name"], "Bo");
    put(book("b2", "Dusk", "Cy", "", ""));
    // Cy gets no profile: the first load set the migrated flag, so later loads do not create
    // profiles again.
    EXPECT_EQ(loadProfiles(*store).size(), 2u);  // the migration ran once
}

}  // namespace
}  // namespace orvelle::publish
