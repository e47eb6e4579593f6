// Changing books from the library and the .zip of several books: the rules
// over a book record, and the commands over the store the page calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/commands/registry.h"
#include "core/model/library_changes.h"
#include "core/model/store.h"

using namespace orvelle;
using json::Json;

namespace {

// The registry is built once, on first use, by the static initializer, and later calls reuse it.
// Each call wraps the arguments in a fresh Request and dispatches them by command name.
Result<commands::Reply> call(const std::string& name, Json args) {
    static const commands::Registry registry = [] {
        commands::Registry r;
        commands::registerEngineCommands(r);
        return r;
    }();
    commands::Request request;
    request.args = std::move(args);
    return registry.call(name, request);
}

Json copyrightBook(const std::string& author, const std::string& html) {
    Json book = {{"id", "b1"},
                 {"title", "Dawn"},
                 {"elements", Json::array({{{"id", "c"}, {"type", "copyright"}, {"title", ""}, {"html", html}},
                                           {{"id", "d"}, {"type", "chapter"}, {"title", ""}, {"html", "<p>Ann Lee</p>"}}})}};
    // An empty author leaves the key out entirely. That is how the "no author before" cases reach
    // the insert-after-the-year path rather than the replace path.
    if (!author.empty()) book["author"] = author;
    return book;
}

}  // namespace

TEST(LibraryChanges, AuthorRenamedFollowsTheCopyrightPageOnly) {
    struct Case {
        const char* oldName;
        const char* html;
        const char* want;
    };
    const Case cases[] = {
        // No author before: the name goes after the year that ends the paragraph.
        {"", "<p>Copyright © 2024</p><p>All rights reserved.</p>", "<p>Copyright © 2024 Bo &amp; Co</p><p>All rights reserved.</p>"},
        {"", "<p>Copyright ©&nbsp;2024 </p>", "<p>Copyright ©&nbsp;2024 Bo &amp; Co </p>"},
        // A year that does not end its paragraph, or is no year, is left alone.
        {"", "<p>Copyright © 2024 by the estate</p>", "<p>Copyright © 2024 by the estate</p>"},
        {"", "<p>Copyright © 20245</p>", "<p>Copyright © 20245</p>"},
        // An old name is replaced wherever it stands on the page.
        {"Ann Lee", "<p>Copyright © 2024 Ann Lee</p><p>Ann Lee asserts…</p>",
         "<p>Copyright © 2024 Bo &amp; Co</p><p>Bo &amp; Co asserts…</p>"},
    };
    for (const Case& c : cases) {
        Json book = copyrightBook(c.oldName, c.html);
        model::authorRenamed(book, c.oldName, "Bo & Co");
        EXPECT_EQ(book["elements"][0]["html"], c.want) << c.html;
        EXPECT_EQ(book["elements"][1]["html"], "<p>Ann Lee</p>") << "only copyright pages change";
    }
}

// The change below mixes library fields with "elements" and "id", which must both be ignored. It
// also gives an empty seriesName, which removes the key instead of storing "".
TEST(LibraryChanges, ApplyWritesLibraryFieldsDropsContributorsAndIgnoresTheRest) {
    Json book = copyrightBook("Ann Lee", "<p>Copyright © 2024 Ann Lee</p>");
    book["seriesName"] = "Old";
    book["contributors"] = Json::array({{{"name", " bo "}, {"role", "editor"}}, {{"name", "Cy"}, {"role", "editor"}}});
    model::applyLibraryChange(book, {{"seriesName", ""},
                                     {"seriesNumber", "2"},
                                     {"author", "Bo"},
                                     {"profileId", "p1"},
                                     {"elements", Json::array()},
                                     {"id", "other"}});
    EXPECT_FALSE(book.contains("seriesName"));
    EXPECT_EQ(book["seriesNumber"], "2");
    EXPECT_EQ(book["author"], "Bo");
    EXPECT_EQ(book["profileId"], "p1");
    EXPECT_EQ(book["id"], "b1");
    EXPECT_EQ(book["elements"].size(), 2u);
    // The contributor " bo " matches the new author "Bo" apart from spaces and letter case. The
    // test expects it dropped while "Cy" stays.
    EXPECT_EQ(book["elements"][0]["html"], "<p>Copyright © 2024 Bo</p>");
    EXPECT_EQ(book["contributors"], Json::array({{{"name", "Cy"}, {"role", "editor"}}}));

    // A title comes only as a new one; an empty title never blanks the book's.
    model::applyLibraryChange(book, {{"title", "Dawn"}});
    EXPECT_EQ(book["title"], "Dawn");
    model::applyLibraryChange(book, {{"title", "  "}});
    EXPECT_EQ(book["title"], "Dawn");
}

// ':', '?', '/' and tab each become '-', so "a/../b" stays one folder, "a-..-b". Leading dots are
// stripped ("...hidden" gives "hidden"). A name left with only dots or spaces becomes "Book".
TEST(LibraryChanges, BookFolderNamesNeverLeaveTheTopFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"Dawn", "Dawn"},
        {"Night: Train?", "Night- Train-"},
        {"a/../b", "a-..-b"},
        {".", "Book"},
        {"..", "Book"},
        {". . .", "Book"},
        {"...hidden", "hidden"},
        {"  ", "Book"},
        {"Tab\there", "Tab-here"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(model::bookFolderName(name), want) << name;
}

// Each file's data is the base64 of its own file name, so reading an entry back must give that
// name. Book names are cleaned into folders under "Orvelle Books-<date>". When two different names
// clean to the same folder, the later one gets " 2": ".." and "." both give "Book", and "A:B" and
// "A*B" both give "A-B". The two "Dawn" files share one folder. Entries keep the order they were
// given in.
TEST(LibraryCommands, LibraryZipKeepsEveryEntryInsideItsTopFolder) {
    auto file = [](const char* book, const char* folder, const char* name) {
        return Json{{"book", book}, {"folder", folder}, {"file", name}, {"data", base64Encode(name)}};
    };
    Json files = Json::array({file("Dawn", "Kindle", "dawn-kindle.epub"), file("..", "Kindle", "dots-kindle.epub"),
                              file(".", "Print", "dot.pdf"), file("A:B", "Kobo", "ab.epub"), file("A*B", "Kobo", "ab.epub"),
                              file("Dawn", "Print", "dawn.pdf")});
    auto reply = call("ov_library_zip", {{"date", "2026-12-13"}, {"files", files}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json& out = std::get<Json>(*reply);
    EXPECT_EQ(out["name"], "Orvelle Books-2026-12-13.zip");
    auto zip = zip::Reader::open(base64Decode(out["zip"].get<std::string>()));
    ASSERT_TRUE(zip.ok()) << zip.error();
    std::vector<std::string> names;
    for (const auto& entry : zip->entries()) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Orvelle Books-2026-12-13/Dawn/Kindle/dawn-kindle.epub",
                         "Orvelle Books-2026-12-13/Book/Kindle/dots-kindle.epub",
                         "Orvelle Books-2026-12-13/Book 2/Print/dot.pdf",
                         "Orvelle Books-2026-12-13/A-B/Kobo/ab.epub",
                         "Orvelle Books-2026-12-13/A-B 2/Kobo/ab.epub",
                         "Orvelle Books-2026-12-13/Dawn/Print/dawn.pdf",
                     }));
    EXPECT_EQ(*zip->read("Orvelle Books-2026-12-13/Dawn/Print/dawn.pdf"), "dawn.pdf");

    // Only the book name is cleaned. A folder of ".." makes the whole call fail, and the message
    // quotes the joined path "../x.epub".
    reply = call("ov_library_zip", {{"files", Json::array({file("Dawn", "..", "x.epub")})}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "A file in the .zip has a name Orvelle can’t use: “../x.epub”.");
    // With no date the name loses its suffix. An empty file list still succeeds.
    EXPECT_EQ(std::get<Json>(*call("ov_library_zip", {{"files", Json::array()}}))["name"], "Orvelle Books.zip");
}

// The store commands run against the store in $XDG_DATA_HOME.
class LibraryStoreCommands : public ::testing::Test {
protected:
    // The directory is unique per process id and emptied both before and after each test. Setting
    // XDG_DATA_HOME to it makes the store commands find their store there.
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("orvelle-library-commands-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// The book is stored with savedAt 5 and a field the library does not know. The change command must
// return the changed book with a newer savedAt. It must also write the change through to the
// stored book and to its index entry.
TEST_F(LibraryStoreCommands, ChangingABookNoWindowShowsChangesTheStoredBookAndItsEntry) {
    auto store = model::sharedStore();
    ASSERT_TRUE(store.ok()) << store.error();
    Json book = copyrightBook("Ann Lee", "<p>Copyright © 2024 Ann Lee</p>");
    book["savedAt"] = 5;
    book["keepMe"] = {{"x", 1}};
    ASSERT_TRUE((*store)->putBook(book).ok());

    auto reply = call("ov_store_change_book", {{"id", "b1"}, {"fields", {{"author", "Bo"}, {"profileId", "p2"}}}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json& changed = std::get<Json>(*reply);
    EXPECT_EQ(changed["author"], "Bo");
    EXPECT_GT(changed["savedAt"].get<std::int64_t>(), 5);

    auto stored = (*store)->storedBook("b1");
    ASSERT_TRUE(stored.ok() && *stored);
    EXPECT_EQ((**stored)["author"], "Bo");
    EXPECT_EQ((**stored)["profileId"], "p2");
    EXPECT_EQ((**stored)["keepMe"], Json({{"x", 1}})) << "fields the library does not know pass through";
    EXPECT_EQ((**stored)["elements"][0]["html"], "<p>Copyright © 2024 Bo</p>");

    auto index = call("ov_store_index", Json::object());
    ASSERT_TRUE(index.ok());
    const Json& entries = std::get<Json>(*index);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["author"], "Bo");
    EXPECT_EQ(entries[0]["kind"], "ebook");

    // A missing id and an empty id give the same sentence.
    for (const Json& id : {Json("gone"), Json("")}) {
        auto missing = call("ov_store_change_book", {{"id", id}, {"fields", {{"author", "Bo"}}}});
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error(), "That book couldn’t be read from the Library.");
    }
}
