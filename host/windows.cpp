/*
 * Opens, places and closes windows through the WindowAdapter and runs the close handshake with the
 * page: a close or quit emits CLOSING_EVENT, the page answers through closeReady, and a Clock
 * timer forces the close after CLOSE_WATCHDOG when it doesn't. mutex_ guards the handshake state
 * (quitting_, ready_, expected_, allowedToClose_, closing_, forceClose_, timers_), while
 * openMutex_ only serialises opening. Each close or quit feeds the current geometry to
 * WindowPlaces, and finalExit saves it once before the process ends.
 */
#include "host/windows.h"

#include <algorithm>

#include "core/base/json.h"
#include "host/config.h"

namespace orvelle::host {

bool isBookWindowLabel(std::string_view label) {
    constexpr std::string_view PREFIX = "book-";
    // Accepts "book-" followed by 1 to 75 letters, digits, '-' or '_'; "book-" alone is refused by
    // the length check.
    if (label.size() < 6 || label.size() > 80 || label.substr(0, PREFIX.size()) != PREFIX) return false;
    return std::all_of(label.begin() + PREFIX.size(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string percentEncode(std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Bytes are taken as unsigned so the nibble shifts index HEX correctly. Example: '{' becomes
    // "%7B" and the byte 0xE2 becomes "%E2".
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

WindowManager::WindowManager(WindowAdapter& adapter, Clock& clock, WindowPlaces& places)
    : adapter_(adapter), clock_(clock), places_(places) {}

WindowManager::~WindowManager() {
    std::vector<Clock::TimerId> timers;
    {
        std::lock_guard hold(mutex_);
        // The ids are taken under the lock and cancelled after it is released, since the timer
        // callbacks take mutex_ themselves.
        timers.swap(timers_);
    }
    for (Clock::TimerId id : timers) clock_.cancel(id);
}

void WindowManager::setBeforeExit(std::function<void()> hook) { beforeExit_ = std::move(hook); }

Status WindowManager::openLibraryWindow() {
    NewWindow window;
    window.label = LIBRARY_LABEL;
    window.address = "index.html";
    window.title = PRODUCT_NAME;
    window.visible = true;
    return adapter_.create(window);
}

Status WindowManager::openBookWindow(const std::string& label, std::string_view setupText,
                                     const std::optional<std::string>& title, bool focus) {
    if (!isBookWindowLabel(label)) return fail("Not a book window");
    // The setup goes into a script that runs in the page: only JSON we wrote
    // ourselves may go there, so a setup text can never carry code.
    auto setup = json::parse(setupText);
    if (!setup || !setup->is_object()) return fail("The window’s setup couldn’t be read.");
    std::string setupJson = json::stringify(*setup);

    // Holding openMutex_ across exists and create keeps two opens of one label from both creating
    // it.
    std::lock_guard opening(openMutex_);
    // An existing window is only presented; the new setup, title and focus are not applied to it.
    if (adapter_.exists(label)) {
        adapter_.present(label);
        return ok();
    }
    NewWindow window;
    window.label = label;
    window.address = "index.html?w=" + percentEncode(setupJson);
    window.title = title ? *title : std::string(PRODUCT_NAME);
    window.setupScript = "window.__ORVELLE_WINDOW = " + setupJson + ";";
    // Stays hidden until the page calls windowReady.
    window.visible = false;
    window.focus = focus;
    if (auto made = adapter_.create(window); !made) return made;
    // Placing happens after create succeeds.
    placeWindow(label);
    return ok();
}

bool WindowManager::focusWindow(const std::string& label) {
    if (!adapter_.exists(label)) return false;
    adapter_.present(label);
    return true;
}

void WindowManager::setTitle(const std::string& caller, const std::string& title) { adapter_.setTitle(caller, title); }

void WindowManager::windowReady(const std::string& caller) {
    // Presenting only a hidden window keeps a second ready call from refocusing it.
    if (!adapter_.isVisible(caller)) adapter_.present(caller);
}

std::vector<std::string> WindowManager::labels() { return adapter_.labels(); }

void WindowManager::setZoom(const std::string& caller, double scale) {
    adapter_.setZoom(caller, std::clamp(scale, MIN_ZOOM, MAX_ZOOM));
}

void WindowManager::closeReady(const std::string& caller) {
    enum class Next { Nothing, FinalExit, Quit, CloseBook } next = Next::Nothing;
    {
        std::lock_guard hold(mutex_);
        // ready_ is a set, so a window answering twice counts once toward expected_.
        if (quitting_) {
            ready_.insert(caller);
            // Reaching expected_ sets forceClose_, so every following closeRequested lets its
            // window go.
            if (ready_.size() >= expected_) {
                forceClose_ = true;
                next = Next::FinalExit;
            }
        } else if (caller == LIBRARY_LABEL) {
            next = Next::Quit;
        } else {
            // A one-shot permission: requestClose comes back through closeRequested, which erases
            // it.
            allowedToClose_.insert(caller);
            next = Next::CloseBook;
        }
    }
    switch (next) {
        case Next::FinalExit: finalExit(); break;
        case Next::Quit: quit(); break;
        case Next::CloseBook:
            if (adapter_.exists(caller)) {
                adapter_.requestClose(caller);
            } else {
                // No window to let go: a permission left here would let a later
                // window of that label close without saving.
                std::lock_guard hold(mutex_);
                allowedToClose_.erase(caller);
            }
            break;
        case Next::Nothing: break;
    }
}

bool WindowManager::closeRequested(const std::string& label) {
    // The place is recorded and saved on every request, including ones that end up keeping the
    // window open.
    recordPlace(label);
    (void)places_.save();  // a place not remembered is no reason to keep a window open
    std::uint64_t attempt = 0;
    {
        std::lock_guard hold(mutex_);
        // erase answers the count removed, so a permission is consumed by the close it allows.
        if (forceClose_ || allowedToClose_.erase(label) > 0) {
            closing_.erase(label);
            return true;
        }
        if (label != LIBRARY_LABEL) {
            // A second click on the close button asks the page again but keeps
            // the first request's deadline.
            auto [it, fresh] = closing_.try_emplace(label, nextAttempt_ + 1);
            if (fresh) attempt = ++nextAttempt_;
        }
    }
    if (label == LIBRARY_LABEL) {
        quit();
        return false;
    }
    json::Json payload = json::Json::object();
    payload["why"] = "close";
    payload["label"] = label;
    adapter_.emit(CLOSING_EVENT, payload);
    if (attempt == 0) return false;
    Clock::TimerId timer = clock_.after(CLOSE_WATCHDOG, [this, label, attempt] {
        bool due = false;
        {
            std::lock_guard hold(mutex_);
            auto it = closing_.find(label);
            // The number must still match: a permitted close erased the entry and a later request
            // stored a new number, so an older timer then does nothing.
            if (it != closing_.end() && it->second == attempt) {
                closing_.erase(it);
                due = true;
            }
        }
        if (due && adapter_.exists(label)) adapter_.destroy(label);
    });
    std::lock_guard hold(mutex_);
    timers_.push_back(timer);
    return false;
}

bool WindowManager::exitRequested() {
    {
        std::lock_guard hold(mutex_);
        // The process may end only once forceClose_ is set; otherwise the quit handshake starts
        // and the exit is held.
        if (forceClose_) return true;
    }
    quit();
    return false;
}

void WindowManager::windowChanged(const std::string& label) { recordPlace(label); }

void WindowManager::quit() {
    // The count is taken before the lock because the adapter call happens outside it.
    std::size_t open = adapter_.labels().size();
    {
        std::lock_guard hold(mutex_);
        if (quitting_) return;
        quitting_ = true;
        ready_.clear();
        // At least one answer is awaited, so with no windows open only the watchdog ends the
        // process.
        expected_ = std::max<std::size_t>(1, open);
    }
    json::Json payload = json::Json::object();
    payload["why"] = "quit";
    adapter_.emit(CLOSING_EVENT, payload);
    // The watchdog ends the process whether or not every window answered.
    Clock::TimerId timer = clock_.after(CLOSE_WATCHDOG, [this] {
        {
            std::lock_guard hold(mutex_);
            forceClose_ = true;
        }
        finalExit();
    });
    std::lock_guard hold(mutex_);
    timers_.push_back(timer);
}

bool WindowManager::quitting() const {
    std::lock_guard hold(mutex_);
    return quitting_;
}

void WindowManager::placeWindow(const std::string& label) {
    PlaceKind kind = placeKindOf(label);
    auto place = places_.get(kind);
    // With nothing saved the window keeps the size and position the adapter gave it.
    if (!place) return;
    std::size_t others = 0;
    if (kind == PlaceKind::Book)
        for (const std::string& open : adapter_.labels())
            if (open != label && isBookWindowLabel(open)) ++others;
    Placement placement = placementFor(*place, others, adapter_.monitors());
    // Size comes first, then position, then maximising, in the order Placement describes.
    adapter_.setInnerSize(label, placement.width, placement.height);
    if (placement.x && placement.y) adapter_.moveTo(label, *placement.x, *placement.y);
    else adapter_.centre(label);
    if (placement.maximize) adapter_.maximize(label);
}

void WindowManager::recordPlace(const std::string& label) {
    auto geometry = adapter_.geometry(label);
    if (!geometry) return;
    PlaceKind kind = placeKindOf(label);
    if (auto place = placeToRecord(*geometry, places_.get(kind))) places_.set(kind, *place);
}

void WindowManager::finalExit() {
    // exchange makes the watchdog and the last closeReady race end the process once.
    if (exited_.exchange(true)) return;
    (void)places_.save();
    if (beforeExit_) beforeExit_();
    adapter_.exitProcess(0);
}

}  // namespace orvelle::host
