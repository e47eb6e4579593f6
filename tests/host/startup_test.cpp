// Start-up and the command table as a whole.
#include "tests/host/host_fixture.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

// Only the "main" entry has a full place, and the book-window place is expected to be absent, so a
// place with just "x" is dropped. The list of chosen files mixes a number and a relative path with
// one absolute path, and only the absolute one is kept.
TEST_F(HostTest, StartUpOpensTheLibraryWindowAtItsPlace) {
    writeText(home.config() + "/window-places.json",
              R"({"main": {"x": 40, "y": 30, "w": 1200, "h": 800, "max": true}, "book": {"x": 5}})");
    writeText(home.config() + "/files-you-chose.json", R"(["/elsewhere/a.orvelle", 7, "relative.orvelle"])");
    ASSERT_TRUE(host.start({}));
    ASSERT_TRUE(windows.exists("main"));
    const auto& main = windows.windows["main"];
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(main.made.address, "index.html");
    EXPECT_EQ(main.made.setupScript, "");
    // The window is made at its default size and then moved to the saved place, which is why the
    // made width is 1440 while the placed width is 1200.
    EXPECT_EQ(main.made.width, 1440);
    EXPECT_EQ(main.made.height, 900);
    EXPECT_EQ(main.made.minWidth, 560);
    EXPECT_EQ(main.made.minHeight, 480);
    EXPECT_EQ(main.x, 40);
    EXPECT_EQ(main.w, 1200);
    EXPECT_TRUE(main.maximized);
    EXPECT_FALSE(host.places().get(PlaceKind::Book));
    EXPECT_TRUE(host.chosenFiles().contains("/elsewhere/a.orvelle"));
    // Lookups compare a normalised form of the path, so the doubled slash still matches the
    // remembered file.
    EXPECT_TRUE(host.chosenFiles().contains("/elsewhere//a.orvelle"));
    EXPECT_FALSE(host.chosenFiles().contains("relative.orvelle"));
    // A plain start-up with no files to open sends no events to any window.
    EXPECT_TRUE(windows.events.empty());
}

// An unparsable list of chosen files does not stop start-up. It only leaves the list empty, and
// with no saved place the main window has no position.
TEST_F(HostTest, StartUpWithoutConfigurationFiles) {
    writeText(home.config() + "/files-you-chose.json", "not json");
    ASSERT_TRUE(host.start({}));
    EXPECT_FALSE(windows.windows["main"].x);
    EXPECT_FALSE(host.chosenFiles().contains("/x"));
}

TEST_F(HostTest, CommandLineBookFilesAreQueuedForTheLibrary) {
    std::string folder = home.root() + "/cmd";
    writeText(folder + "/Novel.orvelle", "book");
    writeText(folder + "/LOUD.ORVELLE", "book");
    writeText(folder + "/notes.txt", "text");
    fs::create_directories(folder + "/Folder.orvelle");
    std::string cwd = fs::current_path();
    // Relative arguments are resolved against the working directory during start(), so it is
    // changed only around that call and restored before any assertion can fail.
    fs::current_path(folder);
    auto started = host.start({folder + "/Novel.orvelle", "LOUD.ORVELLE", folder + "/notes.txt",
                               folder + "/Folder.orvelle", folder + "/missing.orvelle", ""});
    fs::current_path(cwd);
    ASSERT_TRUE(started);

    // Of the six arguments, only existing regular files ending in .orvelle (in any letter case)
    // are kept. The text file, the folder, the missing file and the empty string are skipped.
    std::vector<std::string> expected{folder + "/Novel.orvelle", folder + "/LOUD.ORVELLE"};
    // A single opened event with a null payload signals the library window, which then collects
    // the list itself.
    EXPECT_EQ(windows.eventsNamed(OPENED_EVENT), std::vector<Json>{Json(nullptr)});
    EXPECT_TRUE(windows.windows["main"].focused);
    auto chosen = json::parse(readText(home.config() + "/files-you-chose.json"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, Json(expected));
    EXPECT_EQ(*call("ov_take_opened"), Json(expected));
    // Taking the opened files empties the queue, so a second call returns an empty array.
    EXPECT_EQ(*call("ov_take_opened"), Json::array());
    // Handed over on the command line, the files may be read.
    EXPECT_EQ(*callBytes("ov_read", {{"path", folder + "/LOUD.ORVELLE"}}), "book");
}

TEST_F(HostTest, CommandTable) {
    std::set<std::string> names;
    for (const auto& n : registry.names()) names.insert(n);
    const std::set<std::string> expected{
        "ov_read", "ov_write", "ov_stamp", "ov_exists", "ov_new_path", "ov_move_book", "ov_reveal",
        "ov_pick_open", "ov_pick_save", "ov_pick_folder", "ov_take_opened", "ov_trash", "ov_backups",
        "ov_books_folder", "ov_choose_books_folder", "ov_folder", "ov_open_window", "ov_focus_window",
        "ov_window_title", "ov_window_ready", "ov_window_labels", "ov_close_ready", "ov_set_zoom", "ov_set_menu",
        "ov_open_link", "ov_update_check", "ov_update_download", "ov_update_restart", "ov_update_failed",
        "ov_fetch_listing", "ov_fetch_image", "ov_full_screen", "ov_speak_voices", "ov_speak", "ov_speak_stop"};
    EXPECT_EQ(names, expected);

    const std::set<std::string> pool{"ov_read",        "ov_write",       "ov_move_book", "ov_pick_open",
                                     "ov_pick_save",   "ov_pick_folder", "ov_trash",     "ov_backups",
                                     "ov_choose_books_folder", "ov_open_window", "ov_update_check",
                                     "ov_update_download", "ov_fetch_listing", "ov_fetch_image",
                                     "ov_speak_voices", "ov_speak", "ov_speak_stop"};
    // Commands in the pool set run on the worker pool, and every other command in the table is
    // expected to run elsewhere.
    for (const auto& name : expected)
        EXPECT_EQ(registry.find(name)->thread == commands::Thread::Pool, pool.count(name) > 0) << name;

    // Names outside the table answer with the unknown-command sentence rather than failing
    // silently.
    for (const char* absent : {"ov_shell_item", "ov_shell_item_run", "ov_try_features"}) {
        auto r = call(absent);
        ASSERT_FALSE(r) << absent;
        EXPECT_EQ(r.error(), "Orvelle doesn’t know the command “" + std::string(absent) + "”.");
    }
}

TEST_F(HostTest, MissingOrMistypedArgumentsFailWithTheTablesSentence) {
    auto missing = call("ov_stamp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The command needs the argument “path”.");
    // A list of numbers where paths are expected gets the mistyped-arguments sentence, not the
    // missing-argument one.
    auto mistyped = call("ov_trash", {{"paths", {1, 2}}});
    ASSERT_FALSE(mistyped);
    EXPECT_EQ(mistyped.error(), "The command “ov_trash” got arguments it can’t use.");
}
