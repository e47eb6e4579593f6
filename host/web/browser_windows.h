// Windows of the page in a browser. A window is a browser window or tab
// showing the page; it is known by the label its page sends, and it hears the
// host through one Server-Sent Events stream. The library window is opened by
// the person from the printed address; book windows are opened by an open
// page through window.open when the host tells it to. What a browser decides
// for itself (position, size, monitors) is left to it.
//
// Events only for the adapter, each addressed to one window with "to":
//   "orvelle://web-open"   {to, label, address, title, width, height}
//   "orvelle://web-focus"  {to}
//   "orvelle://web-title"  {to, title}
//   "orvelle://web-zoom"   {to, factor}
//   "orvelle://web-close"  {to}
//
// File dialogs are not the page's to answer: see browser_files.h.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "host/window_adapter.h"

namespace orvelle::host {
class WindowManager;
}

namespace orvelle::host::web {

// One event as a Server-Sent Events message: a single "data:" line holding
// {"event": name, "payload": payload} (serialised JSON has no line breaks).
std::string sseFrame(std::string_view event, const json::Json& payload);

// "main" or a book-window label.
bool isWindowLabel(std::string_view label);

// Where an event stream's bytes go; false when the browser has gone.
using StreamSink = std::function<bool(const std::string& bytes)>;

class BrowserWindows : public WindowAdapter {
public:
    BrowserWindows();

    // The manager that hears close requests; set once the Host is made.
    void setManager(WindowManager* manager);
    // What exitProcess does (the server stops and the program ends).
    void setExit(std::function<void(int)> exit);

    // A page's event stream opened or closed. A book window whose last
    // stream closes has gone.
    std::uint64_t attachStream(const std::string& label, StreamSink sink);
    void detachStream(std::uint64_t id);
    std::size_t streamCount();

    // The window the current thread serves a command for, so a new window
    // goes to the page that asked.
    class CallerScope {
    public:
        explicit CallerScope(std::string label);
        ~CallerScope();
        CallerScope(const CallerScope&) = delete;
        CallerScope& operator=(const CallerScope&) = delete;

    private:
        std::string previous_;
    };

    Status create(const NewWindow& window) override;
    std::vector<std::string> labels() override;
    bool exists(const std::string& label) override;
    bool isVisible(const std::string& label) override;
    void present(const std::string& label) override;
    void setTitle(const std::string& label, const std::string& title) override;
    void setZoom(const std::string& label, double factor) override;
    void requestClose(const std::string& label) override;
    void destroy(const std::string& label) override;
    void emit(std::string_view event, const json::Json& payload) override;
    std::vector<Rect> monitors() override;
    std::optional<WindowGeometry> geometry(const std::string& label) override;
    void setInnerSize(const std::string& label, std::int64_t width, std::int64_t height) override;
    void moveTo(const std::string& label, std::int64_t x, std::int64_t y) override;
    void centre(const std::string& label) override;
    void maximize(const std::string& label) override;
    void exitProcess(int code) override;

private:
    struct Window {
        bool visible = false;
        std::string title;
    };
    struct Stream {
        std::string label;
        StreamSink sink;
    };

    void send(const std::string& frame, const std::optional<std::string>& to);
    void sendTo(const std::string& label, std::string_view event, json::Json payload);

    std::mutex mutex_;
    std::map<std::string, Window> windows_;
    std::map<std::uint64_t, Stream> streams_;
    std::uint64_t nextStream_ = 0;
    WindowManager* manager_ = nullptr;
    std::function<void(int)> exit_;
};

}  // namespace orvelle::host::web
