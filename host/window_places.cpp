/*
 * Keeps the remembered window places and turns them into placements: JSON members are read into a
 * Place only when each fits its type, placementFor turns a saved Place into a size, position and
 * maximise flag for a new window, and placeToRecord turns a window's current geometry back into a
 * Place. WindowPlaces holds the library place and the shared book place under one mutex; load
 * fills them from the config file, get feeds placing, set takes what placeToRecord answered, and
 * save writes both back.
 */
#include "host/window_places.h"

#include <algorithm>
#include <limits>

namespace orvelle::host {
namespace {

// Cascade step and the most steps taken, so a stack of book windows stays on screen.
constexpr std::int64_t CASCADE_STEP = 30;
constexpr std::size_t CASCADE_MAX_STEPS = 8;
// The point tested against the monitors lies a little inside the window's
// corner, on its title bar, where the user can grab it.
constexpr std::int64_t GRAB_DX = 40, GRAB_DY = 20;
// Smaller windows are not remembered: they are mid-drag or collapsed by accident.
constexpr std::int64_t MIN_RECORDED = 200;

// Answers nullopt for a missing member, a non-integer (a float, a string) or a value outside T;
// unsigned JSON numbers are checked only against the top, signed ones against both ends. Example:
// 4294967296 for std::uint32_t is refused rather than wrapped to 0.
template <class T>
std::optional<T> integerMember(const json::Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    auto v = it->get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(v);
}

// Checked before each narrowing cast in placeToRecord, so an out-of-range geometry is skipped
// instead of wrapped.
template <class T>
bool fits(std::int64_t v) {
    return v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
           v <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
}

}  // namespace

std::optional<Place> placeFromJson(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto x = integerMember<std::int32_t>(value, "x");
    auto y = integerMember<std::int32_t>(value, "y");
    auto w = integerMember<std::uint32_t>(value, "w");
    auto h = integerMember<std::uint32_t>(value, "h");
    auto max = value.find("max");
    // All five members are required; extra members are ignored.
    if (!x || !y || !w || !h || max == value.end() || !max->is_boolean()) return std::nullopt;
    return Place{*x, *y, *w, *h, max->get<bool>()};
}

json::Json placeToJson(const Place& place) {
    json::Json out = json::Json::object();
    out["x"] = place.x;
    out["y"] = place.y;
    out["w"] = place.w;
    out["h"] = place.h;
    out["max"] = place.max;
    return out;
}

PlaceKind placeKindOf(std::string_view label) { return label == "main" ? PlaceKind::Main : PlaceKind::Book; }

Placement placementFor(const Place& place, std::size_t otherBookWindows, const std::vector<Rect>& monitors) {
    // Example: 3 other book windows shift by 90 on both axes; 12 stop at 8 steps, a shift of 240.
    std::int64_t shift = CASCADE_STEP * static_cast<std::int64_t>(std::min(otherBookWindows, CASCADE_MAX_STEPS));
    std::int64_t x = std::int64_t{place.x} + shift;
    std::int64_t y = std::int64_t{place.y} + shift;
    Placement out;
    out.width = place.w;
    out.height = place.h;
    // Only the grab point is tested; when no monitor holds it, or the list is empty, x and y stay
    // empty and the caller centres the window, while the saved size is still used.
    bool onScreen = std::any_of(monitors.begin(), monitors.end(),
                                [&](const Rect& m) { return m.contains(x + GRAB_DX, y + GRAB_DY); });
    if (onScreen) {
        out.x = x;
        out.y = y;
    }
    out.maximize = place.max;
    return out;
}

std::optional<Place> placeToRecord(const WindowGeometry& geometry, const std::optional<Place>& saved) {
    if (geometry.minimized) return std::nullopt;
    // A maximised window's geometry says nothing of its restored size, so the earlier place is
    // kept and only marked maximised.
    if (geometry.maximized) {
        if (!saved) return std::nullopt;
        Place kept = *saved;
        kept.max = true;
        return kept;
    }
    if (!geometry.x || !geometry.y || !geometry.width || !geometry.height) return std::nullopt;
    // Example: a 150×900 window records nothing and the earlier place stays.
    if (*geometry.width < MIN_RECORDED || *geometry.height < MIN_RECORDED) return std::nullopt;
    if (!fits<std::int32_t>(*geometry.x) || !fits<std::int32_t>(*geometry.y) ||
        !fits<std::uint32_t>(*geometry.width) || !fits<std::uint32_t>(*geometry.height))
        return std::nullopt;
    return Place{static_cast<std::int32_t>(*geometry.x), static_cast<std::int32_t>(*geometry.y),
                 static_cast<std::uint32_t>(*geometry.width), static_cast<std::uint32_t>(*geometry.height), false};
}

WindowPlaces::WindowPlaces(const HostPaths& paths) : paths_(paths) {}

void WindowPlaces::load() {
    auto text = readConfigFile(paths_, WINDOW_PLACES_FILE);
    // A missing file or unparsable text leaves both places as they were.
    if (!text) return;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) return;
    std::lock_guard hold(mutex_);
    // An absent key leaves that place unchanged, but a present, malformed one clears it.
    if (auto it = parsed->find("main"); it != parsed->end()) main_ = placeFromJson(*it);
    if (auto it = parsed->find("book"); it != parsed->end()) book_ = placeFromJson(*it);
}

Status WindowPlaces::save() const {
    json::Json out = json::Json::object();
    {
        std::lock_guard hold(mutex_);
        if (main_) out["main"] = placeToJson(*main_);
        if (book_) out["book"] = placeToJson(*book_);
    }
    return writeConfigFile(paths_, WINDOW_PLACES_FILE, json::stringifyPretty(out, 2));
}

std::optional<Place> WindowPlaces::get(PlaceKind kind) const {
    std::lock_guard hold(mutex_);
    return kind == PlaceKind::Main ? main_ : book_;
}

// Both book windows and every later one share book_, so the last recorded book window wins.
void WindowPlaces::set(PlaceKind kind, const Place& place) {
    std::lock_guard hold(mutex_);
    (kind == PlaceKind::Main ? main_ : book_) = place;
}

}  // namespace orvelle::host
