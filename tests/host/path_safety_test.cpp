// Paths the page sends are resolved before the access rule: "." and ".." never
// pass, linked folders count for where they lead, a symbolic link is judged
// by its own name and followed only to somewhere fit, and a folder is read
// whole only when it is a package the user chose. One table runs over every
// command that takes a path.
#include "tests/host/host_fixture.h"

#include "host/files.h"
#include "host/real_paths.h"
#include "host/stamps.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

namespace {

class PathSafetyTest : public HostTest {
protected:
    PathSafetyTest() {
        h = home.home();
        books = h + "/Books";
        writeText(books + "/Dune.orvelle", "dune");
        writeText(h + "/secret.txt", "secret");
        writeText(h + "/.ssh/id_rsa", "private key");
        writeText(h + "/Dropbox/Synced.orvelle", "synced");
        writeText(books + "/Drafts/chapter.txt", "draft");
        writeText(home.defaultBooks() + "/Novel.orvelle", "novel");
        fs::create_directory_symlink(h, books + "/up");                     // a linked folder leading out
        fs::create_symlink(h + "/.ssh/id_rsa", books + "/key.orvelle");      // a book name leading to a key
        fs::create_symlink(h + "/secret.txt", books + "/notes.txt");         // anything may sit in the chosen folder
        fs::create_symlink(h + "/Dropbox/Synced.orvelle", books + "/Synced.orvelle");  // a book kept in a synced folder
        fs::create_symlink(h + "/nowhere.orvelle", books + "/Gone.orvelle"); // a link to nothing
        fs::create_directory_symlink(books, h + "/Linked");                  // a linked folder leading in
        writeText(home.config() + "/books-folder.json", json::stringify(books));
    }

    std::string h, books;
};

struct Case {
    std::string name, path;
    std::optional<std::string> bytes;  // what ov_read answers; nullopt: refused
    std::string real = {};             // the file reached, when allowed
};

}  // namespace

TEST_F(PathSafetyTest, EveryPathCommandResolvesBeforeTheRule) {
    const Case cases[] = {
        {"the parent of the books folder", books + "/..", std::nullopt},
        {"the parent, with a slash", books + "/../", std::nullopt},
        {"the books folder as .", books + "/.", std::nullopt},
        {"the books folder itself", books, std::nullopt},
        {"the books folder with a slash", books + "/", std::nullopt},
        {"a book through .", books + "/./Dune.orvelle", std::nullopt},
        {"a book through ..", books + "/../Books/Dune.orvelle", std::nullopt},
        {"a file above through ..", books + "/../secret.txt", std::nullopt},
        {"a linked folder", books + "/up", std::nullopt},
        {"a file through a linked folder", books + "/up/secret.txt", std::nullopt},
        {"a key through a linked folder", books + "/up/.ssh/id_rsa", std::nullopt},
        {"a book name linked to a key", books + "/key.orvelle", std::nullopt},
        {"a text linked to a file above", books + "/notes.txt", std::nullopt},
        {"a plain folder", books + "/Drafts", std::nullopt},
        {"a book", books + "/Dune.orvelle", "dune", books + "/Dune.orvelle"},
        {"a book with doubled slashes", h + "//Books//Dune.orvelle", "dune", books + "/Dune.orvelle"},
        {"a book with a trailing slash", books + "/Dune.orvelle/", "dune", books + "/Dune.orvelle"},
        {"a book through a linked folder leading in", h + "/Linked/Dune.orvelle", "dune", books + "/Dune.orvelle"},
        {"a book through a linked folder that leads back", books + "/up/Books/Dune.orvelle", "dune",
         books + "/Dune.orvelle"},
        {"a book linked to a synced folder", books + "/Synced.orvelle", "synced", h + "/Dropbox/Synced.orvelle"},
        {"a book in the default folder", home.defaultBooks() + "/Novel.orvelle", "novel",
         home.defaultBooks() + "/Novel.orvelle"},
    };
    const std::string refused = "Orvelle may only open files you chose: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.path);
        bool allowed = c.bytes.has_value();
        EXPECT_EQ(host.files().mayRead(c.path), allowed);

        auto read = callBytes("ov_read", {{"path", c.path}});
        if (allowed) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *c.bytes);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), refused + c.path);
        }

        auto stamp = call("ov_stamp", {{"path", c.path}});
        if (allowed) {
            ASSERT_TRUE(stamp) << stamp.error();
            EXPECT_EQ(*stamp, Json(*stampOf(c.real)));
        } else {
            ASSERT_FALSE(stamp);
            EXPECT_EQ(stamp.error(), refused + c.path);
        }

        // A path that may not be read is never reported gone.
        EXPECT_EQ(*call("ov_exists", {{"path", c.path}}), Json(true));

        if (hasDotComponent(c.path)) {
            auto shown = call("ov_reveal", {{"path", c.path}});
            ASSERT_FALSE(shown);
            EXPECT_EQ(shown.error(), refused + c.path);
        }

        // Writing the same bytes back: refused ones change nothing anywhere.
        auto written = write(c.bytes.value_or("overwritten"), {{"x-path", c.path}, {"x-backup", "none"}});
        if (allowed) {
            EXPECT_TRUE(written) << written.error();
        } else {
            ASSERT_FALSE(written);
            if (c.path == books + "/Drafts")  // the rule lets it be written; a folder can't be replaced by a file
                EXPECT_EQ(written.error(), "Couldn’t save " + c.path + ": Is a directory");
            else
                EXPECT_EQ(written.error(), refused + c.path);
        }

        // Books in the chosen folder are already where they belong; the rest is refused.
        if (c.path.rfind(home.defaultBooks(), 0) != 0) {
            auto moved = call("ov_move_book", {{"path", c.path}});
            if (allowed) {
                EXPECT_TRUE(moved) << moved.error();
            } else {
                ASSERT_FALSE(moved);
                EXPECT_TRUE(moved.error() == refused + c.path || moved.error() == "Not a Orvelle book: " + c.path)
                    << moved.error();
            }
        }
    }
    // Nothing outside was read into a package, written or moved.
    EXPECT_EQ(readText(h + "/secret.txt"), "secret");
    EXPECT_EQ(readText(h + "/.ssh/id_rsa"), "private key");
    EXPECT_TRUE(fs::is_symlink(books + "/key.orvelle"));
    EXPECT_TRUE(fs::is_symlink(books + "/Synced.orvelle"));
    EXPECT_EQ(readText(h + "/Dropbox/Synced.orvelle"), "synced");
    EXPECT_TRUE(fs::is_directory(books + "/Drafts"));
    EXPECT_TRUE(trash.moved.empty());
}

TEST_F(PathSafetyTest, TheChosenBooksFolderIsNotAWayIntoHome) {
    // The probe: ~/Books/.. answered a zip of the whole home folder, hidden
    // files included, and ov_stamp answered too.
    auto read = callBytes("ov_read", {{"path", books + "/.."}});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Orvelle may only open files you chose: " + books + "/..");
    EXPECT_FALSE(call("ov_stamp", {{"path", books + "/.."}}));
    EXPECT_FALSE(host.files().mayWrite(books + "/../.bashrc"));
}

TEST_F(PathSafetyTest, OnlyChosenPackagesAreReadAsFolders) {
    writeText(books + "/Novel.scriv/project.scrivx", "<xml/>");
    writeText(h + "/Picked.vellum/data.json", "{}");
    writeText(h + "/Picked folder/a.txt", "a");
    host.chosenFiles().rememberForRun(h + "/Picked.vellum");
    host.chosenFiles().rememberForRun(h + "/Picked folder");
    EXPECT_FALSE(callBytes("ov_read", {{"path", books + "/Novel.scriv"}})) << "in the books folder, but never picked";
    EXPECT_FALSE(callBytes("ov_read", {{"path", h + "/Picked folder"}})) << "picked, but no package";
    EXPECT_TRUE(callBytes("ov_read", {{"path", h + "/Picked.vellum"}}));
    EXPECT_TRUE(callBytes("ov_read", {{"path", h + "/Picked.vellum/"}}));
    EXPECT_FALSE(callBytes("ov_read", {{"path", h + "/Picked.vellum/."}}));
    // A link to a package is followed only to one the user picked.
    writeText(h + "/Other.vellum/data.json", "{}");
    fs::create_directory_symlink(h + "/Other.vellum", books + "/Other.vellum");
    EXPECT_FALSE(callBytes("ov_read", {{"path", books + "/Other.vellum"}}));
    fs::create_directory_symlink(h + "/Picked.vellum", books + "/Link.vellum");
    EXPECT_TRUE(callBytes("ov_read", {{"path", books + "/Link.vellum"}}));
}

TEST_F(PathSafetyTest, PipesAreNeverRead) {
    ASSERT_EQ(::mkfifo((books + "/pipe.txt").c_str(), 0600), 0);
    auto read = callBytes("ov_read", {{"path", books + "/pipe.txt"}});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Orvelle may only open files you chose: " + books + "/pipe.txt");
}

TEST_F(PathSafetyTest, ALinkTheUserChoseIsFollowed) {
    host.chosenFiles().remember(books + "/notes.txt");
    EXPECT_EQ(*callBytes("ov_read", {{"path", books + "/notes.txt"}}), "secret");
}

TEST_F(PathSafetyTest, ALinkToNothingIsNeitherReadNorMadeReal) {
    auto read = callBytes("ov_read", {{"path", books + "/Gone.orvelle"}});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Couldn’t open " + books + "/Gone.orvelle: No such file or directory");
    EXPECT_EQ(*call("ov_exists", {{"path", books + "/Gone.orvelle"}}), Json(false));
    auto written = write("book", {{"x-path", books + "/Gone.orvelle"}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Couldn’t write " + books + "/Gone.orvelle: No such file or directory");
    EXPECT_FALSE(fs::exists(h + "/nowhere.orvelle"));
    EXPECT_TRUE(fs::is_symlink(books + "/Gone.orvelle"));
}

TEST_F(PathSafetyTest, BackupsAndDialogsIgnoreDottedPaths) {
    writeText(h + "/Orvelle Backups/Secret/Secret 2025-01-01 10.00.orvelle", "x");
    auto listed = call("ov_backups", {{"books", {books + "/../Any.orvelle", books + "/./Dune.orvelle"}}});
    ASSERT_TRUE(listed);
    for (const auto& record : *listed) EXPECT_EQ(record["folder"].get<std::string>().find(h + "/Orvelle Backups"), std::string::npos);

    dialogs.saveAnswers.push_back(std::nullopt);
    ASSERT_TRUE(call("ov_pick_save", {{"name", "a.epub"}, {"folder", books + "/.."}}));
    EXPECT_EQ(dialogs.saveAsked.back().startFolder, books);  // the books folder, not the one above it
}
