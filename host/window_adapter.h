// What the host asks of the windowing toolkit: top-level windows, each with a
// web view showing the page, identified by label ("main", "book-…"). The GTK
// adapter and the loopback web adapter implement it; tests use a fake.
//
// Every method may be called from any thread (command tasks and watchdog
// timers call them too); an adapter hands the work to its window thread.
// An adapter reports back to WindowManager: closeRequested() when the user
// (or requestClose) asks a window to close, windowChanged() after a move or
// resize, exitRequested() when the session asks the process to end.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::host {

// A monitor's bounds in physical pixels.
struct Rect {
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    bool contains(std::int64_t px, std::int64_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Where a window is: outer position and inner size in physical pixels; either
// may be unknown (a window not yet mapped).
struct WindowGeometry {
    bool minimized = false;
    bool maximized = false;
    std::optional<std::int64_t> x, y;
    std::optional<std::int64_t> width, height;
};

struct NewWindow {
    std::string label;
    std::string address;      // page address below the page root: "index.html" or "index.html?w=…"
    std::string title;
    std::string setupScript;  // run at document start before the page's code; empty for the library window
    bool visible = false;     // book windows stay hidden until their page is ready
    bool focus = true;        // take focus when shown
    int width = 1440, height = 900;       // logical pixels
    int minWidth = 560, minHeight = 480;  // logical pixels
};

class WindowAdapter {
public:
    virtual ~WindowAdapter() = default;

    // Makes a window; the failure is the toolkit's own text.
    virtual Status create(const NewWindow& window) = 0;
    virtual std::vector<std::string> labels() = 0;
    virtual bool exists(const std::string& label) = 0;
    virtual bool isVisible(const std::string& label) = 0;
    // Un-minimises, shows and focuses.
    virtual void present(const std::string& label) = 0;
    virtual void setTitle(const std::string& label, const std::string& title) = 0;
    virtual void setZoom(const std::string& label, double factor) = 0;
    // Asks the window to close the way the user's close button does; the
    // request comes back through WindowManager::closeRequested.
    virtual void requestClose(const std::string& label) = 0;
    // Closes the window without asking anyone.
    virtual void destroy(const std::string& label) = 0;
    // Sends an event to every window; a null payload means none. The adapter
    // delivers it to the page only as serialised JSON.
    virtual void emit(std::string_view event, const json::Json& payload) = 0;

    virtual std::vector<Rect> monitors() = 0;
    virtual std::optional<WindowGeometry> geometry(const std::string& label) = 0;
    virtual void setInnerSize(const std::string& label, std::int64_t width, std::int64_t height) = 0;
    virtual void moveTo(const std::string& label, std::int64_t x, std::int64_t y) = 0;
    virtual void centre(const std::string& label) = 0;
    virtual void maximize(const std::string& label) = 0;
    // Full screen on or off, or only asked when `on` is empty; answers whether
    // the window fills the screen, or nothing where the adapter can't say (the
    // loopback adapter: the page uses the browser's own full screen there).
    virtual std::optional<bool> fullScreen(const std::string&, std::optional<bool>) { return std::nullopt; }

    // Ends the process with this exit code.
    virtual void exitProcess(int code) = 0;
};

}  // namespace orvelle::host
