/*
 * Stands in for native windows when the pages run in a browser. Each window is a label with a
 * visibility and a title, and each open page attaches a stream under its window's label. Commands
 * that would change a native window become events sent down the matching streams for the page to
 * act on, while geometry calls do nothing. Window records and streams share one mutex, which is
 * released before any sink is called. CallerScope keeps each thread's calling window so that
 * create can route an open request to the page that asked for it.
 */
#include "host/web/browser_windows.h"

#include <utility>

#include "host/windows.h"

namespace orvelle::host::web {
namespace {

using json::Json;

// The window whose command this thread is running.
thread_local std::string currentCaller;

// These are the event names the page listens for; frames sent to one window also carry its label
// as "to".
constexpr std::string_view OPEN_EVENT = "orvelle://web-open";
constexpr std::string_view FOCUS_EVENT = "orvelle://web-focus";
constexpr std::string_view TITLE_EVENT = "orvelle://web-title";
constexpr std::string_view ZOOM_EVENT = "orvelle://web-zoom";
constexpr std::string_view CLOSE_EVENT = "orvelle://web-close";

}  // namespace

// Builds one server-sent-events message: "data: ", then the JSON of {event, payload}, then a blank
// line that ends the event for the browser.
std::string sseFrame(std::string_view event, const json::Json& payload) {
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = payload;
    return "data: " + json::stringify(message) + "\n\n";
}

bool isWindowLabel(std::string_view label) { return label == LIBRARY_LABEL || isBookWindowLabel(label); }

// The library window is known from the start, hidden until a page for it attaches.
BrowserWindows::BrowserWindows() { windows_[std::string(LIBRARY_LABEL)] = Window{}; }

void BrowserWindows::setManager(WindowManager* manager) {
    std::lock_guard hold(mutex_);
    manager_ = manager;
}

void BrowserWindows::setExit(std::function<void(int)> exit) {
    std::lock_guard hold(mutex_);
    exit_ = std::move(exit);
}

// Saves the thread's previous caller and restores it on destruction, so nested scopes unwind in
// order.
BrowserWindows::CallerScope::CallerScope(std::string label) : previous_(std::move(currentCaller)) {
    currentCaller = std::move(label);
}

BrowserWindows::CallerScope::~CallerScope() { currentCaller = std::move(previous_); }

// A label seen for the first time becomes a visible window. A known book window keeps its
// visibility, but the library window is made visible again. Stream ids start at 1 and only grow.
std::uint64_t BrowserWindows::attachStream(const std::string& label, StreamSink sink) {
    std::lock_guard hold(mutex_);
    auto [window, fresh] = windows_.try_emplace(label);
    if (fresh || label == LIBRARY_LABEL) window->second.visible = true;
    std::uint64_t id = ++nextStream_;
    streams_[id] = Stream{label, std::move(sink)};
    return id;
}

void BrowserWindows::detachStream(std::uint64_t id) {
    std::lock_guard hold(mutex_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    std::string label = it->second.label;
    streams_.erase(it);
    // The window is forgotten only when its last stream goes, so a label with two pages open
    // survives losing one.
    for (const auto& [other, stream] : streams_)
        if (stream.label == label) return;
    // The library window stays known while the server runs (its address
    // can be opened again); a book window without a page has gone.
    if (label != LIBRARY_LABEL) windows_.erase(label);
}

std::size_t BrowserWindows::streamCount() {
    std::lock_guard hold(mutex_);
    return streams_.size();
}

// Sinks are copied out under the lock and called after it is released. This keeps a slow sink from
// holding the lock and lets a sink that reports failure be detached, since detachStream takes the
// lock itself. With no `to`, every stream gets the frame.
void BrowserWindows::send(const std::string& frame, const std::optional<std::string>& to) {
    std::vector<std::pair<std::uint64_t, StreamSink>> targets;
    {
        std::lock_guard hold(mutex_);
        for (const auto& [id, stream] : streams_)
            if (!to || stream.label == *to) targets.emplace_back(id, stream.sink);
    }
    for (auto& [id, sink] : targets)
        if (!sink(frame)) detachStream(id);
}

void BrowserWindows::sendTo(const std::string& label, std::string_view event, Json payload) {
    payload["to"] = label;
    send(sseFrame(event, payload), label);
}

// The opener is the calling window, or the library when no CallerScope is active. The new window
// is recorded first; if the opener has no attached page, the record is removed again and the
// command fails. The library label needs no opener. The open request goes to the opener's streams.
Status BrowserWindows::create(const NewWindow& window) {
    std::string opener = currentCaller.empty() ? std::string(LIBRARY_LABEL) : currentCaller;
    {
        std::lock_guard hold(mutex_);
        windows_[window.label] = Window{window.visible, window.title};
        if (window.label == LIBRARY_LABEL) return ok();
        bool openerHasPage = false;
        for (const auto& [id, stream] : streams_)
            if (stream.label == opener) openerHasPage = true;
        if (!openerHasPage) {
            windows_.erase(window.label);
            return fail("No Orvelle page is open in the browser to open the window from.");
        }
    }
    Json payload = Json::object();
    payload["label"] = window.label;
    payload["address"] = window.address;
    payload["title"] = window.title;
    payload["width"] = window.width;
    payload["height"] = window.height;
    sendTo(opener, OPEN_EVENT, std::move(payload));
    return ok();
}

std::vector<std::string> BrowserWindows::labels() {
    std::lock_guard hold(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_) out.push_back(label);
    return out;
}

bool BrowserWindows::exists(const std::string& label) {
    std::lock_guard hold(mutex_);
    return windows_.count(label) > 0;
}

bool BrowserWindows::isVisible(const std::string& label) {
    std::lock_guard hold(mutex_);
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.visible;
}

// An unknown label is ignored; a known one is marked visible before its pages are asked to take
// focus.
void BrowserWindows::present(const std::string& label) {
    {
        std::lock_guard hold(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        it->second.visible = true;
    }
    sendTo(label, FOCUS_EVENT, Json::object());
}

void BrowserWindows::setTitle(const std::string& label, const std::string& title) {
    {
        std::lock_guard hold(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        it->second.title = title;
    }
    Json payload = Json::object();
    payload["title"] = title;
    sendTo(label, TITLE_EVENT, std::move(payload));
}

void BrowserWindows::setZoom(const std::string& label, double factor) {
    Json payload = Json::object();
    payload["factor"] = factor;
    sendTo(label, ZOOM_EVENT, std::move(payload));
}

// The manager decides whether the close goes ahead; with no manager set, nothing closes.
void BrowserWindows::requestClose(const std::string& label) {
    WindowManager* manager = nullptr;
    {
        std::lock_guard hold(mutex_);
        manager = manager_;
    }
    if (manager && manager->closeRequested(label)) destroy(label);
}

// The library window's record is kept, but its pages still receive the close event.
void BrowserWindows::destroy(const std::string& label) {
    {
        std::lock_guard hold(mutex_);
        if (label != LIBRARY_LABEL) windows_.erase(label);
    }
    sendTo(label, CLOSE_EVENT, Json::object());
}

void BrowserWindows::emit(std::string_view event, const json::Json& payload) { send(sseFrame(event, payload), {}); }

// Browser windows have no monitors or geometry, so these calls answer nothing or do nothing.
std::vector<Rect> BrowserWindows::monitors() { return {}; }

std::optional<WindowGeometry> BrowserWindows::geometry(const std::string&) { return std::nullopt; }

void BrowserWindows::setInnerSize(const std::string&, std::int64_t, std::int64_t) {}

void BrowserWindows::moveTo(const std::string&, std::int64_t, std::int64_t) {}

void BrowserWindows::centre(const std::string&) {}

void BrowserWindows::maximize(const std::string&) {}

// The exit function is copied under the lock and called outside it; if none was set, nothing
// happens.
void BrowserWindows::exitProcess(int code) {
    std::function<void(int)> exit;
    {
        std::lock_guard hold(mutex_);
        exit = exit_;
    }
    if (exit) exit(code);
}

}  // namespace orvelle::host::web
