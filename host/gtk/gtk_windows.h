// The host's windows on GTK 3: one top-level window per label holding a
// WebKitGTK web view. All views share one web context, so every window of
// the page is one origin with one key-value storage, one local database and
// shared broadcast channels. Methods may be called from any thread; the work
// runs on GTK's main loop.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/window_adapter.h"

namespace orvelle::host {
class WindowManager;
}

namespace orvelle::host::gtk {

// The scheme the page is served on: orvelle://app/index.html.
inline constexpr const char* SCHEME = "orvelle";
inline constexpr const char* PAGE_ORIGIN = "orvelle://app/";

class GtkWindows : public WindowAdapter {
public:
    // extraScript: run at the end of every window's document (the desktop
    // test hook); empty for none.
    GtkWindows(WebKitWebContext* context, std::string extraScript);
    ~GtkWindows() override;

    void setManager(WindowManager* manager) { manager_ = manager; }
    void setExit(std::function<void(int)> exit) { exit_ = std::move(exit); }

    // The label of a window's web view; empty for a view we did not make.
    std::string labelOf(WebKitWebView* view) const;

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
    std::optional<bool> fullScreen(const std::string& label, std::optional<bool> on) override;
    void exitProcess(int code) override;

private:
    struct Window {
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
    };

    Status createOnMain(const NewWindow& request);
    GtkWindow* windowOf(const std::string& label) const;
    static gboolean onDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean onConfigure(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void onDestroy(GtkWidget* widget, gpointer self);

    WebKitWebContext* context_;
    std::string extraScript_;
    WindowManager* manager_ = nullptr;
    std::function<void(int)> exit_;
    // Touched on the main loop only.
    std::map<std::string, Window> windows_;
};

}  // namespace orvelle::host::gtk
