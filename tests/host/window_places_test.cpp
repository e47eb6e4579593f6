// Reading, applying and recording window places.
#include "tests/host/host_fixture.h"

#include "host/window_places.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

// A place needs x, y, w, h and max with exact types. w of 4294967295, the largest 32-bit unsigned
// value, is accepted, but x of 2147483648, one past the largest signed 32-bit value, is refused. A
// missing max, a negative w, a fractional x, an integer max and an array instead of an object each
// give nullopt.
TEST(WindowPlaces, APlaceNeedsAllFiveMembersOfTheirTypes) {
    struct Case {
        const char* json;
        std::optional<Place> place;
    } cases[] = {
        {R"({"x": -10, "y": 20, "w": 800, "h": 600, "max": false})", Place{-10, 20, 800, 600, false}},
        {R"({"x": 0, "y": 0, "w": 4294967295, "h": 1, "max": true})", Place{0, 0, 4294967295u, 1, true}},
        {R"({"x": 0, "y": 0, "w": 800, "h": 600})", std::nullopt},
        {R"({"x": 0, "y": 0, "w": -1, "h": 600, "max": false})", std::nullopt},
        {R"({"x": 2147483648, "y": 0, "w": 1, "h": 1, "max": false})", std::nullopt},
        {R"({"x": 1.5, "y": 0, "w": 1, "h": 1, "max": false})", std::nullopt},
        {R"({"x": 0, "y": 0, "w": 1, "h": 1, "max": 1})", std::nullopt},
        {R"([0, 0, 1, 1, false])", std::nullopt},
    };
    // Each JSON text is echoed on failure so the failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(placeFromJson(Json::parse(c.json)), c.place) << c.json;
}

TEST(WindowPlaces, PlacementMovesOnlyOntoAMonitor) {
    // Two monitors side by side: the first spans x 0 to 1919, the second 1920 to 3199.
    std::vector<Rect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        Place place;
        std::size_t others;
        std::optional<std::int64_t> x, y;
    } cases[] = {
        {{100, 100, 800, 600, false}, 0, 100, 100},
        {{100, 100, 800, 600, false}, 2, 160, 160},
        {{100, 100, 800, 600, false}, 20, 340, 340},  // at most 8 steps
        {{1900, 10, 800, 600, false}, 0, 1900, 10},   // grab point on the second monitor
        {{3170, 10, 800, 600, false}, 0, std::nullopt, std::nullopt},  // x + 40 is past every monitor
        {{-50, 10, 800, 600, false}, 0, std::nullopt, std::nullopt},
        {{2147483647, 2147483647, 800, 600, false}, 8, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Placement p = placementFor(c.place, c.others, monitors);
        EXPECT_EQ(p.x, c.x) << c.place.x << " " << c.others;
        EXPECT_EQ(p.y, c.y) << c.place.y << " " << c.others;
        EXPECT_EQ(p.width, c.place.w);  // the saved size is kept even when centred
        EXPECT_EQ(p.height, c.place.h);
    }
    // The maximize flag passes through the placement unchanged.
    EXPECT_TRUE(placementFor({0, 0, 800, 600, true}, 0, monitors).maximize);
}

TEST(WindowPlaces, WhatARecordingStores) {
    Place earlier{10, 20, 800, 600, false};
    auto geometry = [](bool min, bool max, std::int64_t w, std::int64_t h) {
        WindowGeometry g;
        g.minimized = min;
        g.maximized = max;
        g.x = 5, g.y = 6, g.width = w, g.height = h;
        return g;
    };
    // A normal window records its own position and size, whatever was recorded earlier.
    EXPECT_EQ(placeToRecord(geometry(false, false, 900, 700), earlier), (Place{5, 6, 900, 700, false}));
    // A minimized window records nothing.
    EXPECT_EQ(placeToRecord(geometry(true, false, 900, 700), earlier), std::nullopt);
    // A width of 150 or a height of 199 is refused, while 200 by 200 is accepted: 200 is the
    // smallest size recorded in either direction.
    EXPECT_EQ(placeToRecord(geometry(false, false, 150, 600), earlier), std::nullopt);
    EXPECT_EQ(placeToRecord(geometry(false, false, 600, 199), earlier), std::nullopt);
    EXPECT_EQ(placeToRecord(geometry(false, false, 200, 200), std::nullopt), (Place{5, 6, 200, 200, false}));
    // A maximized window keeps the earlier normal bounds and only sets max. With no earlier place
    // there is nothing to keep, so nothing is recorded.
    EXPECT_EQ(placeToRecord(geometry(false, true, 1920, 1080), earlier), (Place{10, 20, 800, 600, true}));
    EXPECT_EQ(placeToRecord(geometry(false, true, 1920, 1080), std::nullopt), std::nullopt);
    // A geometry whose position fields were never set records nothing, even with a usable size.
    WindowGeometry unknown;
    unknown.width = 800, unknown.height = 600;
    EXPECT_EQ(placeToRecord(unknown, earlier), std::nullopt);
}

TEST(WindowPlaces, FileReadingLeavesBadPlacesAbsent) {
    // paths is read after TempHome exists, so it points into the temporary home.
    TempHome home;
    HostPaths paths = HostPaths::fromEnvironment();
    struct Case {
        const char* text;
        bool main, book;
    } cases[] = {
        {R"({"main": {"x": 1, "y": 2, "w": 300, "h": 400, "max": false}, "book": {"x": 1}})", true, false},
        {R"({"book": {"x": 1, "y": 2, "w": 300, "h": 400, "max": true}})", false, true},
        {R"({"main": )", false, false},
        {R"([])", false, false},
    };
    for (const auto& c : cases) {
        writeText(home.config() + "/window-places.json", c.text);
        WindowPlaces places(paths);
        places.load();
        EXPECT_EQ(places.get(PlaceKind::Main).has_value(), c.main) << c.text;
        EXPECT_EQ(places.get(PlaceKind::Book).has_value(), c.book) << c.text;
    }
    // With the file gone, loading also gives no places.
    fs::remove(home.config() + "/window-places.json");
    WindowPlaces none(paths);
    none.load();
    EXPECT_FALSE(none.get(PlaceKind::Main));
}

TEST(WindowPlaces, SaveAndLoadRoundTrip) {
    TempHome home;
    HostPaths paths = HostPaths::fromEnvironment();
    WindowPlaces places(paths);
    // A negative x and the max flag must both survive a write and a read.
    places.set(PlaceKind::Main, Place{-1920, 0, 1440, 900, true});
    ASSERT_TRUE(places.save());  // makes the configuration folder
    WindowPlaces again(paths);
    again.load();
    EXPECT_EQ(again.get(PlaceKind::Main), (Place{-1920, 0, 1440, 900, true}));
    EXPECT_FALSE(again.get(PlaceKind::Book));
}
