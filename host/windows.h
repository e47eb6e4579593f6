// The Windows state and what happens to windows: book windows opened hidden
// for the page and shown when it is ready, places applied and recorded, and
// the two handshakes that let every page save before its window goes:
//
// - closing a book window sends "orvelle://closing" {"why": "close", "label"}
//   and waits for that page's ov_close_ready, at most 8 seconds;
// - quitting (closing the library window, or the session ending) sends
//   "orvelle://closing" {"why": "quit"} to every window and ends the process
//   when as many distinct windows as were open have answered, or after 8
//   seconds, whichever comes first.
//
// The state sits behind one lock, never held while the adapter is called,
// since the adapter may call straight back (requestClose → closeRequested).
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "host/platform.h"
#include "host/window_adapter.h"
#include "host/window_places.h"

namespace orvelle::host {

inline constexpr std::string_view LIBRARY_LABEL = "main";
inline constexpr std::string_view CLOSING_EVENT = "orvelle://closing";
inline constexpr std::string_view OPENED_EVENT = "orvelle://opened";
inline constexpr std::chrono::milliseconds CLOSE_WATCHDOG{8000};
inline constexpr double MIN_ZOOM = 0.5, MAX_ZOOM = 2.0;

// "book-" and a key of ASCII letters, digits, "-" and "_"; 6 to 80 bytes in all.
bool isBookWindowLabel(std::string_view label);
// Every byte outside ASCII letters, digits and "-_.~" as "%" and two hex digits.
std::string percentEncode(std::string_view text);

class WindowManager {
public:
    WindowManager(WindowAdapter& adapter, Clock& clock, WindowPlaces& places);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Runs once, just before the process ends (the updater installs a waiting
    // update here). Set before start-up.
    void setBeforeExit(std::function<void()> hook);

    // The library window at start-up, visible; placed by placeWindow once the
    // saved places are read.
    Status openLibraryWindow();
    // Applies the saved place of the window's kind: book windows cascade past
    // the other open book windows, the library window does not.
    void placeWindow(const std::string& label);
    // ov_open_window. The setup text must be a JSON object; the page gets the
    // re-serialised object, never the caller's text.
    Status openBookWindow(const std::string& label, std::string_view setupText, const std::optional<std::string>& title,
                          bool focus);
    bool focusWindow(const std::string& label);
    void setTitle(const std::string& caller, const std::string& title);
    void windowReady(const std::string& caller);
    std::vector<std::string> labels();
    void setZoom(const std::string& caller, double scale);
    std::optional<bool> fullScreen(const std::string& caller, std::optional<bool> on) { return adapter_.fullScreen(caller, on); }
    void closeReady(const std::string& caller);

    // From the adapter. closeRequested answers whether the window may close now.
    bool closeRequested(const std::string& label);
    // The session (not our own final exit) asks the process to end: refused
    // and turned into a quit unless the quit already allows it.
    bool exitRequested();
    void windowChanged(const std::string& label);

    void quit();
    bool quitting() const;

private:
    void recordPlace(const std::string& label);
    void finalExit();

    WindowAdapter& adapter_;
    Clock& clock_;
    WindowPlaces& places_;
    std::function<void()> beforeExit_;

    std::mutex openMutex_;  // one ov_open_window at a time, so a label is never made twice
    mutable std::mutex mutex_;
    bool quitting_ = false;
    std::size_t expected_ = 0;
    std::set<std::string> ready_;
    std::set<std::string> allowedToClose_;
    bool forceClose_ = false;
    // Book windows waiting for their page's answer, with the close attempt the
    // watchdog belongs to, so a window reopened under the same label after the
    // handshake finished is not closed by the old attempt's watchdog.
    std::map<std::string, std::uint64_t> closing_;
    std::uint64_t nextAttempt_ = 0;
    std::vector<Clock::TimerId> timers_;
    std::atomic<bool> exited_{false};
};

}  // namespace orvelle::host
