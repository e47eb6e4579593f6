// The books folder, its choice, and where the documents folder is.
#include "tests/host/host_fixture.h"

#include "host/books_folder.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

// Each case rewrites user-dirs.dirs and reads the documents folder back. `$HOME` is expanded, a
// trailing slash is dropped and an escaped quote is kept. A relative value, an unquoted value or
// an empty file all fall back to home plus "/Documents".
TEST(DocumentsFolder, FromUserDirs) {
    TempHome home;
    struct Case {
        const char* file;
        std::string documents;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/Docs"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_DOCUMENTS_DIR=\"/srv/papers/\"\n", "/srv/papers"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"\n", "/home/My\"Docs"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/Documents"},
        {"XDG_DOCUMENTS_DIR=$HOME/Unquoted\n", "/home/Documents"},
        {"", "/home/Documents"},
    };
    for (const auto& c : cases) {
        writeText(home.home() + "/.config/user-dirs.dirs", c.file);
        // Expectations starting with "/home" live under the temporary root. For example,
        // "/home/Docs" becomes root + "/home/Docs" because rfind at position 0 tests for a prefix,
        // while "/srv/papers" is compared as written.
        std::string expected = c.documents.rfind("/home", 0) == 0 ? home.root() + c.documents : c.documents;
        EXPECT_EQ(HostPaths::fromEnvironment().documents, expected) << c.file;
    }
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // ignored: base folders must be absolute
    // The relative XDG_CONFIG_HOME is skipped, so the config folder is built from home +
    // "/.config" plus the application's folder name.
    EXPECT_EQ(HostPaths::fromEnvironment().configFolder, home.home() + "/.config/app.orvelle.desktop");
}

// The record has four keys. "path" is the folder actually in use, "chosen" is the stored choice or
// null, "reachable" says whether that folder can be used, and "default" is the default folder.
// With no stored choice, path equals default.
TEST_F(HostTest, BooksFolderRecord) {
    std::string def = home.defaultBooks();
    std::string chosen = home.root() + "/Cloud/Books";
    auto record = [&] { return *call("ov_books_folder"); };
    EXPECT_EQ(record(), (Json{{"path", def}, {"chosen", nullptr}, {"reachable", true}, {"default", def}}));

    // Only a file holding exactly one JSON string with an absolute path counts as a choice. A
    // relative path, a second value after the string, an empty string, an array or an empty file
    // all read as no choice.
    struct Case {
        std::string file;
        bool counts;
    } cases[] = {
        {json::stringify(chosen), true},
        {"\"relative/Books\"", false},
        {json::stringify(chosen) + " \"/other\"", false},
        {"\"\"", false},
        {"[\"/x\"]", false},
        {"", false},
    };
    for (const auto& c : cases) {
        writeText(home.config() + "/books-folder.json", c.file);
        EXPECT_EQ(record()["chosen"], c.counts ? Json(chosen) : Json(nullptr)) << c.file;
    }

    // A stored choice whose folder doesn't exist yet is still reported. Path and ov_folder stay on
    // the default and reachable is false.
    writeText(home.config() + "/books-folder.json", json::stringify(chosen));
    EXPECT_EQ(record(), (Json{{"path", def}, {"chosen", chosen}, {"reachable", false}, {"default", def}}));
    EXPECT_EQ(*call("ov_folder"), Json(def));
    // Once the chosen folder exists, it takes over path and ov_folder, and new books are named
    // inside it.
    fs::create_directories(chosen);
    EXPECT_EQ(record(), (Json{{"path", chosen}, {"chosen", chosen}, {"reachable", true}, {"default", def}}));
    EXPECT_EQ(*call("ov_folder"), Json(chosen));
    EXPECT_EQ(*call("ov_new_path", {{"title", "Dune"}}), Json(chosen + "/Dune.orvelle"));
}

// folderAnswers are used one per dialog, in order: cancel, cloud, the backups subfolder, the
// default, and cloud again. The reset calls take none of them.
TEST_F(HostTest, ChoosingTheBooksFolder) {
    std::string file = home.config() + "/books-folder.json";
    std::string cloud = home.root() + "/Cloud";
    fs::create_directories(cloud + "/Orvelle Backups");

    dialogs.folderAnswers = {std::nullopt, cloud, cloud + "/Orvelle Backups", home.defaultBooks(), cloud};
    EXPECT_EQ(*call("ov_choose_books_folder", {{"reset", false}}), Json(nullptr));
    EXPECT_EQ(dialogs.folderAsked[0].startFolder, "");  // the default isn't made just to start a dialog there

    // A picked folder is stored as a single JSON string in books-folder.json.
    EXPECT_EQ(*call("ov_choose_books_folder", {{"reset", false}}), Json(cloud));
    EXPECT_EQ(readText(file), json::stringify(cloud));
    EXPECT_EQ(dialogs.folderAsked[1].startFolder, "");

    // Picking the backups folder inside the current choice is refused and the stored choice stays
    // the same. This dialog starts at the current choice, unlike the two before it.
    auto backups = call("ov_choose_books_folder", {{"reset", false}});
    ASSERT_FALSE(backups);
    EXPECT_EQ(backups.error(), "That’s a backups folder: choose the folder the books should go in.");
    EXPECT_EQ(readText(file), json::stringify(cloud));
    EXPECT_EQ(dialogs.folderAsked[2].startFolder, cloud);

    // Picking the default folder removes the file instead of storing the default.
    EXPECT_EQ(*call("ov_choose_books_folder", {{"reset", false}}), Json(home.defaultBooks()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ((*call("ov_books_folder"))["chosen"], Json(nullptr));

    EXPECT_EQ(*call("ov_choose_books_folder", {{"reset", true}}), Json(home.defaultBooks()));  // no choice to forget
    // This gets the fifth answer, because the reset call above opened no dialog.
    EXPECT_EQ(*call("ov_choose_books_folder", {{"reset", false}}), Json(cloud));
    // Reset forgets a stored choice by deleting the file, again without a dialog.
    EXPECT_EQ(*call("ov_choose_books_folder", {{"reset", true}}), Json(home.defaultBooks()));
    EXPECT_FALSE(fs::exists(file));
}

// The configuration folder's path is taken by a plain file, so keeping the choice fails and the
// system's message is appended to the error.
TEST_F(HostTest, AChoiceThatCannotBeKept) {
    fs::create_directories(home.home() + "/.config");
    writeText(home.config(), "a file where the configuration folder should be");
    dialogs.folderAnswers = {std::string(home.root() + "/Cloud")};
    auto r = call("ov_choose_books_folder", {{"reset", false}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn’t keep the choice: Not a directory");
}

// rememberForRun grants access for this run only, while remember also saves the list. The saved
// order is the order of first remember: the repeated /b.orvelle keeps its first place, and
// found.docx is saved last, once it is remembered for good.
TEST_F(HostTest, ChosenFilesPersistInTheirOrder) {
    host.chosenFiles().rememberForRun("/scan/found.docx");
    host.chosenFiles().remember("/b.orvelle");
    host.chosenFiles().remember("/a.orvelle");
    host.chosenFiles().remember("/b.orvelle");
    host.chosenFiles().remember("/scan/found.docx");  // chosen for good later
    EXPECT_EQ(*json::parse(readText(home.config() + "/files-you-chose.json")),
              Json({"/b.orvelle", "/a.orvelle", "/scan/found.docx"}));
    // A fresh ChosenFiles built on the same paths and loaded from disk sees the saved entries.
    ChosenFiles again(host.paths());
    again.load();
    EXPECT_TRUE(again.contains("/a.orvelle"));
    EXPECT_TRUE(again.contains("/scan/found.docx"));
}
