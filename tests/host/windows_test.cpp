// Book windows, zoom, places, and the close and quit handshakes, driven
// through the command table with a fake window adapter and a fake clock.
#include "tests/host/host_fixture.h"

#include "host/windows.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

namespace {

// WATCHDOG is the deadline for a close or quit the page has not answered. JUST_BEFORE is one
// millisecond short of it, so tests can show nothing happens until the full 8000 ms.
constexpr auto WATCHDOG = std::chrono::milliseconds(8000);
constexpr auto JUST_BEFORE = std::chrono::milliseconds(7999);

class WindowsTest : public HostTest {
protected:
    // Each test starts the host with empty options. A failed start stops the test before its body
    // runs.
    void SetUp() override { ASSERT_TRUE(host.start({})); }

    // The default setup is a small valid JSON object, so tests that only need a book window can
    // pass just the label.
    void open(const std::string& label, const std::string& setup = R"({"key":"k"})") {
        auto opened = call("ov_open_window", {{"label", label}, {"setup", setup}});
        // An ASSERT inside a helper returns only from the helper, so the calling test carries on
        // after a failed open.
        ASSERT_TRUE(opened) << label << ": " << opened.error();
    }
};

}  // namespace

// Labels are "book-" in lower case followed by one or more ASCII letters, digits, underscores or
// dashes, with at most 80 bytes in all. The two-byte é and any dot or space are refused.
TEST(WindowLabels, BookWindowLabelRule) {
    struct Case {
        std::string label;
        bool valid;
    } cases[] = {
        {"book-a", true},
        {"book-Ab_9-x", true},
        {"book-" + std::string(75, 'k'), true},   // 80 bytes
        {"book-" + std::string(76, 'k'), false},  // 81 bytes
        {"book-", false},                          // nothing after the dash
        {"book-a.b", false},
        {"book-a b", false},
        {"book-\xC3\xA9", false},
        {"Book-a", false},
        {"books-a", false},
        {"main", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isBookWindowLabel(c.label), c.valid) << c.label;
}

TEST_F(WindowsTest, OpenWindowRefusesLabelsOfTheWrongForm) {
    for (const char* label : {"book-", "book-a.b", "book-a b", "main", "library"}) {
        auto r = call("ov_open_window", {{"label", label}, {"setup", "{}"}});
        ASSERT_FALSE(r) << label;
        EXPECT_EQ(r.error(), "Not a book window");
    }
    // Every refusal left the table with "main" alone.
    EXPECT_EQ(windows.windows.size(), 1u);
}

TEST_F(WindowsTest, SetupReachesThePageOnlyAsJsonWeWrote) {
    // The caller's text closes the object early and appends code; parsed and
    // written again it cannot, and text that isn't one JSON object is refused.
    auto bad = call("ov_open_window", {{"label", "book-x"}, {"setup", R"({"key":"x"}; alert(1); ({)"}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "The window’s setup couldn’t be read.");
    // Empty text, null, an array, a string and truncated JSON are each refused, so only a JSON
    // object is accepted.
    for (const char* setup : {"", "null", "[1]", "\"text\"", "{"}) EXPECT_FALSE(call("ov_open_window", {{"label", "book-x"}, {"setup", setup}})) << setup;
    EXPECT_FALSE(windows.exists("book-x"));

    open("book-x", "{ \"key\" : \"x\", \"path\": \"/tmp/a b.orvelle\", \"s\": \"</script>\" }");
    const auto& made = windows.windows["book-x"].made;
    // The script carries the setup compacted and re-serialised: spaces go and key order is kept.
    EXPECT_EQ(made.setupScript,
              R"(window.__ORVELLE_WINDOW = {"key":"x","path":"/tmp/a b.orvelle","s":"</script>"};)");
    // The address carries the same compact text percent-encoded, including the slash, space and
    // angle brackets.
    EXPECT_EQ(made.address,
              "index.html?w=%7B%22key%22%3A%22x%22%2C%22path%22%3A%22%2Ftmp%2Fa%20b.orvelle%22%2C%22s%22%3A%22%3C%2Fscript%3E%22%7D");
    EXPECT_FALSE(windows.windows["book-x"].visible);  // shown when its page is ready
    // With no title or focus given, the title defaults to "Orvelle" and focus to true.
    EXPECT_EQ(made.title, "Orvelle");
    EXPECT_TRUE(made.focus);
}

TEST_F(WindowsTest, OpenWindowTakesTitleAndFocus) {
    ASSERT_TRUE(call("ov_open_window", {{"label", "book-t"}, {"setup", "{}"}, {"title", "Dune — Paperback"}, {"focus", false}}));
    EXPECT_EQ(windows.windows["book-t"].made.title, "Dune — Paperback");
    EXPECT_FALSE(windows.windows["book-t"].made.focus);
}

// Reopening an open label must not create or reload it. The marker address shows the second setup
// was ignored, and the count stays at two ("main" and book-a), while the window is restored, shown
// and focused.
TEST_F(WindowsTest, OpeningAnOpenLabelFocusesItAndOpensNothing) {
    open("book-a");
    windows.windows["book-a"].minimized = true;
    windows.windows["book-a"].made.address = "marker";
    open("book-a", R"({"key":"other"})");
    EXPECT_EQ(windows.windows.size(), 2u);
    EXPECT_EQ(windows.windows["book-a"].made.address, "marker");
    EXPECT_FALSE(windows.windows["book-a"].minimized);
    EXPECT_TRUE(windows.windows["book-a"].visible);
    EXPECT_TRUE(windows.windows["book-a"].focused);
}

TEST_F(WindowsTest, WindowCreationFailureIsTheToolkitsText) {
    // The fake adapter fails creation with this text, and the command must return it unchanged.
    windows.createFailure = "The display went away.";
    auto r = call("ov_open_window", {{"label", "book-a"}, {"setup", "{}"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The display went away.");
}

TEST_F(WindowsTest, FocusReadyTitleLabels) {
    open("book-a");
    // Focusing an unknown label answers false rather than failing.
    EXPECT_EQ(*call("ov_focus_window", {{"label", "book-gone"}}), false);
    EXPECT_EQ(*call("ov_focus_window", {{"label", "book-a"}}), true);
    EXPECT_TRUE(windows.windows["book-a"].visible);

    open("book-b");
    // The third argument names the calling window: ready from book-b shows and focuses that hidden
    // window.
    ASSERT_TRUE(call("ov_window_ready", Json::object(), "book-b"));
    EXPECT_TRUE(windows.windows["book-b"].visible);
    EXPECT_TRUE(windows.windows["book-b"].focused);
    windows.windows["book-a"].focused = true;
    windows.windows["book-b"].focused = false;
    // The focus flags are swapped by hand first, so an unchanged book-b flag proves the second
    // ready did not refocus it.
    ASSERT_TRUE(call("ov_window_ready", Json::object(), "book-b"));  // already visible: nothing happens
    EXPECT_FALSE(windows.windows["book-b"].focused);

    ASSERT_TRUE(call("ov_window_title", {{"title", "Orvelle Library"}}, "main"));
    EXPECT_EQ(windows.windows["main"].title, "Orvelle Library");
    auto labels = call("ov_window_labels");
    ASSERT_TRUE(labels);
    // Labels are compared as a set because the order they come back in is not asserted.
    std::set<std::string> got;
    for (const auto& l : *labels) got.insert(l.get<std::string>());
    EXPECT_EQ(got, (std::set<std::string>{"main", "book-a", "book-b"}));
}

TEST_F(WindowsTest, ZoomIsClamped) {
    struct Case {
        double asked, set;
    } cases[] = {{3, 2.0}, {0.2, 0.5}, {1.15, 1.15}, {0.5, 0.5}, {2.0, 2.0}, {-1, 0.5}};
    for (const auto& c : cases) {
        ASSERT_TRUE(call("ov_set_zoom", {{"scale", c.asked}}, "main"));
        EXPECT_DOUBLE_EQ(windows.windows["main"].zoom, c.set) << c.asked;
    }
    // A scale that is not a number is refused rather than clamped.
    EXPECT_FALSE(call("ov_set_zoom", {{"scale", "big"}}, "main"));
}

TEST_F(WindowsTest, MenusAreCheckedAndTheAnswerIsNoNativeBar) {
    Json menus = Json::parse(R"([{"label": "File", "items": [
        {"id": "open", "label": "Open…", "key": "Ctrl+O", "enabled": true},
        {"sep": true},
        {"label": "Recent", "items": [{"id": "r1", "label": "Dune", "checked": false}]},
        {"role": "quit"}]}])");
    // A valid menu is accepted and the answer false says no native menu bar was set.
    EXPECT_EQ(*call("ov_set_menu", {{"menus", menus}}), false);
    // Refused: a top level that is not an array, a menu with no items, a numeric label, a
    // non-boolean enabled, and a non-boolean sep nested two levels down.
    for (const char* bad : {R"({"label": "File"})", R"([{"label": "File"}])", R"([{"label": 3, "items": []}])",
                            R"([{"label": "File", "items": [{"enabled": "yes"}]}])",
                            R"([{"label": "File", "items": [{"items": [{"sep": 1}]}]}])"}) {
        auto r = call("ov_set_menu", {{"menus", Json::parse(bad)}});
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "That menu couldn’t be read.");
    }
}

// The first book window takes the shared place as saved. Each further open book window moves it 30
// right and 30 down, so book-b sits at 130,80 and book-c at 160. The saved size is kept for all
// three.
TEST_F(WindowsTest, BookWindowsCascadeFromTheSharedPlace) {
    host.places().set(PlaceKind::Book, Place{100, 50, 1000, 700, false});
    open("book-a");
    open("book-b");
    open("book-c");
    EXPECT_EQ(windows.windows["book-a"].x, 100);  // "main" is no book window
    EXPECT_EQ(windows.windows["book-a"].y, 50);
    EXPECT_EQ(windows.windows["book-b"].x, 130);
    EXPECT_EQ(windows.windows["book-b"].y, 80);
    EXPECT_EQ(windows.windows["book-c"].x, 160);
    EXPECT_EQ(windows.windows["book-c"].w, 1000);
    EXPECT_EQ(windows.windows["book-c"].h, 700);
}

TEST_F(WindowsTest, CloseHandshake) {
    open("book-a");
    // A user close on a book window sends a closing event naming it, with why "close", and leaves
    // the window open.
    windows.userCloses("book-a");
    ASSERT_TRUE(windows.exists("book-a"));  // kept open while the page saves
    auto closing = windows.eventsNamed(CLOSING_EVENT);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0], Json::parse(R"({"why":"close","label":"book-a"})"));

    // A ready from that window closes it. Running the watchdog time out afterwards neither reopens
    // anything nor sets an exit code.
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "book-a"));
    EXPECT_FALSE(windows.exists("book-a"));
    clock.advance(WATCHDOG);
    EXPECT_FALSE(windows.exitCode);

    // The same book opened again asks again: the permission was used up.
    open("book-a");
    windows.userCloses("book-a");
    EXPECT_TRUE(windows.exists("book-a"));
    EXPECT_EQ(windows.eventsNamed(CLOSING_EVENT).size(), 2u);
}

TEST_F(WindowsTest, ReadyFromNoWindowLeavesNoPermissionBehind) {
    // A ready from a label with no window must not be stored: opened afterwards, book-later still
    // asks before closing.
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "book-later"));
    open("book-later");
    windows.userCloses("book-later");
    EXPECT_TRUE(windows.exists("book-later"));
}

// The deadline runs from the first click: 7999 ms plus one more closes the window. Closing a book
// window never sets an exit code.
TEST_F(WindowsTest, FrozenPageClosesAfterEightSeconds) {
    open("book-a");
    windows.userCloses("book-a");
    clock.advance(JUST_BEFORE);
    EXPECT_TRUE(windows.exists("book-a"));
    windows.userCloses("book-a");  // a second click keeps the first deadline
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(windows.exists("book-a"));
    EXPECT_FALSE(windows.exitCode);
}

// The first watchdog would fire 8000 ms after the first close. The window reopened at 1000 ms
// still exists at 9000 ms, so an old deadline does not close a window opened after it.
TEST_F(WindowsTest, AnOldWatchdogSparesTheWindowOpenedAfterIt) {
    open("book-a");
    windows.userCloses("book-a");
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "book-a"));
    clock.advance(std::chrono::milliseconds(1000));
    open("book-a");
    clock.advance(WATCHDOG);
    EXPECT_TRUE(windows.exists("book-a"));
}

TEST_F(WindowsTest, QuitEndsWhenEveryWindowHasAnswered) {
    open("book-a");
    open("book-b");
    open("book-c");
    // A close on "main" starts a quit, which sends one closing event with why "quit" and no label.
    windows.userCloses("main");
    ASSERT_TRUE(windows.exists("main"));
    auto closing = windows.eventsNamed(CLOSING_EVENT);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0], Json::parse(R"({"why":"quit"})"));

    ASSERT_TRUE(call("ov_close_ready", Json::object(), "book-a"));
    // book-a is counted once however often it answers; the exit comes only after book-a, book-b,
    // main and book-c have all answered.
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "book-a"));  // counts once
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "book-b"));
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "main"));
    EXPECT_FALSE(windows.exitCode);
    EXPECT_TRUE(windows.exists("book-a"));  // during a quit a ready window stays until the end
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "book-c"));
    EXPECT_EQ(windows.exitCode, 0);
    // Running the watchdog out after a finished quit must not exit a second time.
    clock.advance(WATCHDOG);
    EXPECT_EQ(windows.exits, 1);  // the final exit runs once
}

TEST_F(WindowsTest, QuitWatchdogEndsTheProcess) {
    open("book-a");
    // A ready from "main" with no close asked for starts the quit itself.
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "main"));  // the library page asks to quit
    ASSERT_TRUE(host.windows().quitting());
    windows.userCloses("main");  // a second quit request changes nothing
    EXPECT_EQ(windows.eventsNamed(CLOSING_EVENT).size(), 1u);
    // Until the full 8000 ms have passed, no exit code is set and no exit is requested of the
    // manager.
    clock.advance(JUST_BEFORE);
    EXPECT_FALSE(windows.exitCode);
    EXPECT_FALSE(windows.manager->exitRequested());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(windows.exitCode, 0);
    // Force-close lets every window go and the session's exit through.
    windows.userCloses("book-a");
    EXPECT_FALSE(windows.exists("book-a"));
    EXPECT_TRUE(windows.manager->exitRequested());
}

// Straight after start the host reports quitting without any exit requested. Then a single ready
// from "main", the only window, is enough to finish with code 0.
TEST_F(WindowsTest, SessionExitBecomesAQuit) {
    EXPECT_FALSE(host.windows().exitRequested());
    EXPECT_TRUE(host.windows().quitting());
    ASSERT_TRUE(call("ov_close_ready", Json::object(), "main"));
    EXPECT_EQ(windows.exitCode, 0);
}

TEST_F(WindowsTest, PlacesAreRecordedAndWrittenOnClose) {
    open("book-a");
    auto& w = windows.windows["book-a"];
    w.x = 300, w.y = 200, w.w = 900, w.h = 650;
    // windowChanged records the book place from the window's current geometry.
    host.windows().windowChanged("book-a");
    // A width of 150 is below the 200 minimum, so the 900-wide place recorded just before stays.
    w.w = 150;  // too narrow: nothing recorded
    host.windows().windowChanged("book-a");
    EXPECT_EQ(host.places().get(PlaceKind::Book), (Place{300, 200, 900, 650, false}));

    w.w = 900;
    w.maximized = true;
    // The maximized bounds are not stored. Closing writes the earlier normal bounds with max set
    // to true.
    w.x = 0, w.y = 0, w.w = 1920, w.h = 1080;
    windows.userCloses("book-a");
    auto saved = json::parse(readText(home.config() + "/window-places.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, Json::parse(R"({"book":{"x":300,"y":200,"w":900,"h":650,"max":true}})"));
    // Besides its content, the file must be indented by two spaces per level.
    EXPECT_NE(readText(home.config() + "/window-places.json").find("\n  \"book\": {"), std::string::npos);
}
