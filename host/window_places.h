// Where windows open: the Places state holds the last place of the library
// window ("main") and the one place all book windows share ("book"), kept in
// "window-places.json". Placing and recording are plain functions of the
// saved place, the open windows and the monitors, so they are tested alone.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "host/config.h"
#include "host/window_adapter.h"

namespace orvelle::host {

inline constexpr std::string_view WINDOW_PLACES_FILE = "window-places.json";

struct Place {
    std::int32_t x = 0, y = 0;   // outer left and top edge, physical pixels
    std::uint32_t w = 0, h = 0;  // inner size, physical pixels
    bool max = false;
    bool operator==(const Place&) const = default;
};

// A Place with all five members of the right types, else nullopt.
std::optional<Place> placeFromJson(const json::Json& value);
json::Json placeToJson(const Place& place);

enum class PlaceKind { Main, Book };
PlaceKind placeKindOf(std::string_view label);

// What placing a window does: set the inner size, then move it to (x, y) or
// centre it when that point is on no monitor, then maybe maximise.
struct Placement {
    std::int64_t width = 0, height = 0;
    std::optional<std::int64_t> x, y;  // both absent: centre
    bool maximize = false;
};

// otherBookWindows cascades a book window 30 pixels per open book window
// (at most 8 steps) so new windows don't hide each other; 0 for the library.
Placement placementFor(const Place& place, std::size_t otherBookWindows, const std::vector<Rect>& monitors);

// The place to record for a window's geometry; nullopt when nothing is to be
// recorded (minimised, too small, unreadable, or maximised with no earlier place).
std::optional<Place> placeToRecord(const WindowGeometry& geometry, const std::optional<Place>& saved);

class WindowPlaces {
public:
    explicit WindowPlaces(const HostPaths& paths);

    // Reads "window-places.json"; a missing file, malformed JSON or an
    // incomplete Place leaves that Place absent.
    void load();
    // Writes the record with two-space indentation; failures are the caller's to ignore.
    Status save() const;

    std::optional<Place> get(PlaceKind kind) const;
    void set(PlaceKind kind, const Place& place);

private:
    const HostPaths& paths_;
    mutable std::mutex mutex_;
    std::optional<Place> main_, book_;
};

}  // namespace orvelle::host
