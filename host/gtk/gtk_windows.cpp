/*
 * Keeps a map from each label to its GTK window and web view, and carries out the window adapter's
 * requests on it through runOnMain, so a caller on any thread waits for the main loop's answer;
 * emit and exitProcess only queue work instead. createOnMain builds the view with its scripts,
 * tags the window with its label, and wires the delete, configure and destroy signals back to the
 * manager set by setManager. Those handlers read the label from the widget itself, and onDestroy
 * drops the map entry, so the map holds only windows that are still alive. Sizes and positions
 * cross the adapter in device pixels and are divided or multiplied by the window's scale factor to
 * meet GTK's logical pixels.
 */
#include "host/gtk/gtk_windows.h"

#include "core/base/json.h"
#include "host/gtk/main_thread.h"
#include "host/windows.h"

namespace orvelle::host::gtk {
namespace {

// Key under which each top-level window carries its own copy of its label, freed with the window,
// so the signal handlers can name the window without searching windows_.
constexpr const char* LABEL_KEY = "orvelle-label";

// Empty for a widget that never got a label.
std::string labelOfWidget(GtkWidget* widget) {
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), LABEL_KEY));
    return label ? label : "";
}

// Only the page's own addresses load in a window; anything else (a link the
// page did not route through ov_open_link, a new window) goes nowhere.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Response decisions, which are about what to do with a loaded resource, are left to WebKit's
    // default handling by returning FALSE; returning TRUE means the decision was taken here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && g_str_has_prefix(uri, PAGE_ORIGIN)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Prefers the monitor holding the window, which needs the window to be realised; then the primary
// monitor; then the first one; null when the display reports none.
GdkMonitor* monitorFor(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window)))
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, own)) return monitor;
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

}  // namespace

GtkWindows::GtkWindows(WebKitWebContext* context, std::string extraScript)
    : context_(context), extraScript_(std::move(extraScript)) {}

GtkWindows::~GtkWindows() = default;

// Does a linear search over the open windows and reads windows_ directly, without runOnMain, so it
// must be called on the main loop, as the page scheme's request handler is.
std::string GtkWindows::labelOf(WebKitWebView* view) const {
    for (const auto& [label, window] : windows_)
        if (window.view == view) return label;
    return "";
}

// Null for a label with no open window; every per-label method below treats that as nothing to do.
GtkWindow* GtkWindows::windowOf(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.window;
}

Status GtkWindows::create(const NewWindow& window) {
    // The lambda captures the request by reference, which holds because runOnMain waits for it to
    // finish.
    return runOnMain([&] { return createOnMain(window); });
}

Status GtkWindows::createOnMain(const NewWindow& request) {
    // Labels are unique: asking for a second window with an open window's label fails before
    // anything is built.
    if (windows_.count(request.label)) return fail("A window “" + request.label + "” is already open.");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The page learns the label the host knows it by, so a page that lost its
    // setup record can tell it is not the library. Serialised JSON only.
    std::string labelScript = "window.__ORVELLE_LABEL = " + json::stringify(json::Json(request.label)) + ";";
    WebKitUserScript* labelled = webkit_user_script_new(labelScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, labelled);
    webkit_user_script_unref(labelled);
    // Scripts injected at document start run in the order they were added, so the label comes
    // first and the window's setup script after it; the extra script waits for document end, after
    // the page's own markup.
    if (!request.setupScript.empty()) {
        WebKitUserScript* setup =
            webkit_user_script_new(request.setupScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, setup);
        webkit_user_script_unref(setup);
    }
    if (!extraScript_.empty()) {
        WebKitUserScript* extra =
            webkit_user_script_new(extraScript_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, extra);
        webkit_user_script_unref(extra);
    }
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    // The view keeps the content manager through its property, so the local reference is dropped
    // straight after.
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(widget);
    g_object_set_data_full(G_OBJECT(widget), LABEL_KEY, g_strdup(request.label.c_str()), g_free);
    gtk_window_set_title(window, request.title.c_str());
    // The default size applies when the window is first shown; the geometry hint then stops the
    // window from being shrunk below the minimum.
    gtk_window_set_default_size(window, request.width, request.height);
    GdkGeometry limits{};
    limits.min_width = request.minWidth;
    limits.min_height = request.minHeight;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_focus_on_map(window, request.focus);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(widget, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(widget, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(widget, "destroy", G_CALLBACK(onDestroy), this);
    // Recorded before the load starts, so commands the page sends from its first script can
    // already be traced to this label through labelOf.
    windows_[request.label] = Window{window, view};

    webkit_web_view_load_uri(view, (std::string(PAGE_ORIGIN) + request.address).c_str());
    // A window made hidden still counts for exists and labels; present shows it later.
    if (request.visible) gtk_widget_show(widget);
    return ok();
}

// Returning TRUE keeps the window open. Without a manager the close goes ahead; with one,
// closeRequested decides: true lets GTK destroy the window, which then runs onDestroy, and false
// vetoes the close.
gboolean GtkWindows::onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindows*>(data);
    if (!self->manager_) return FALSE;
    return self->manager_->closeRequested(labelOfWidget(widget)) ? FALSE : TRUE;
}

// Fires on each move or resize; returning FALSE lets GTK carry on handling the event.
gboolean GtkWindows::onConfigure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindows*>(data);
    if (self->manager_) self->manager_->windowChanged(labelOfWidget(widget));
    return FALSE;
}

// Dropping the entry here keeps windows_ in step however the window goes, whether by a granted
// close or by destroy, and frees the label for a new window.
void GtkWindows::onDestroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkWindows*>(data);
    self->windows_.erase(labelOfWidget(widget));
}

// The map is ordered by label, so the labels come back sorted.
std::vector<std::string> GtkWindows::labels() {
    return runOnMain([&] {
        std::vector<std::string> out;
        for (const auto& [label, window] : windows_) out.push_back(label);
        return out;
    });
}

bool GtkWindows::exists(const std::string& label) {
    return runOnMain([&] { return windows_.count(label) > 0; });
}

// False both for a hidden window and for an unknown label.
bool GtkWindows::isVisible(const std::string& label) {
    return runOnMain([&] {
        GtkWindow* window = windowOf(label);
        return window && gtk_widget_get_visible(GTK_WIDGET(window));
    });
}

void GtkWindows::present(const std::string& label) {
    runOnMain([&] {
        if (GtkWindow* window = windowOf(label)) {
            // Deiconifying first brings a minimised window back before it is raised and focused.
            gtk_window_deiconify(window);
            gtk_window_present(window);
        }
    });
}

void GtkWindows::setTitle(const std::string& label, const std::string& title) {
    runOnMain([&] {
        if (GtkWindow* window = windowOf(label)) gtk_window_set_title(window, title.c_str());
    });
}

void GtkWindows::setZoom(const std::string& label, double factor) {
    runOnMain([&] {
        auto it = windows_.find(label);
        if (it != windows_.end()) webkit_web_view_set_zoom_level(it->second.view, factor);
    });
}

void GtkWindows::requestClose(const std::string& label) {
    // gtk_window_close goes through "delete-event", as the close button does.
    runOnMain([&] {
        if (GtkWindow* window = windowOf(label)) gtk_window_close(window);
    });
}

void GtkWindows::destroy(const std::string& label) {
    runOnMain([&] {
        // Unlike requestClose, this skips delete-event and the manager's say; the destroy signal
        // still removes the entry.
        if (GtkWindow* window = windowOf(label)) gtk_widget_destroy(GTK_WIDGET(window));
    });
}

void GtkWindows::emit(std::string_view event, const json::Json& payload) {
    // The script is made of serialised JSON only: an event name and a payload
    // can never become code.
    std::string script = "window.__orvelleHost&&window.__orvelleHost(" + json::stringify(json::Json(event)) + "," +
                         json::stringify(payload) + ")";
    // The lambda copies the script so that it outlives this call when queued. It goes to every
    // open window, and because of the guard a page that has not defined window.__orvelleHost
    // ignores it.
    auto deliver = [this, script] {
        for (const auto& [label, window] : windows_)
            webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
    };
    // On the main loop the event goes out at once; from any other thread it is queued and emit
    // returns without waiting, unlike most methods here.
    if (onMainThread()) deliver();
    else postToMain(deliver);
}

std::vector<Rect> GtkWindows::monitors() {
    return runOnMain([&] {
        std::vector<Rect> out;
        GdkDisplay* display = gdk_display_get_default();
        for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            // GDK's geometry is in logical pixels, and multiplying by the scale gives device
            // pixels, so a monitor 1280 wide at scale 2 reports 2560.
            int scale = gdk_monitor_get_scale_factor(monitor);
            out.push_back(Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale});
        }
        return out;
    });
}

std::optional<WindowGeometry> GtkWindows::geometry(const std::string& label) {
    return runOnMain([&]() -> std::optional<WindowGeometry> {
        GtkWindow* window = windowOf(label);
        if (!window) return std::nullopt;
        WindowGeometry geometry;
        GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
        // An unknown label gives nullopt, but a known window that is not yet shown or has no GDK
        // window gives a default-built geometry.
        if (!own || !gtk_widget_get_mapped(GTK_WIDGET(window))) return geometry;
        GdkWindowState state = gdk_window_get_state(own);
        geometry.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
        geometry.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
        // Values are widened to 64 bits before scaling; a window at x 100 that is 640 wide reports
        // x 200 and width 1280 at scale 2.
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window, &x, &y);
        gtk_window_get_size(window, &width, &height);
        geometry.x = std::int64_t{x} * scale;
        geometry.y = std::int64_t{y} * scale;
        geometry.width = std::int64_t{width} * scale;
        geometry.height = std::int64_t{height} * scale;
        return geometry;
    });
}

void GtkWindows::setInnerSize(const std::string& label, std::int64_t width, std::int64_t height) {
    runOnMain([&] {
        if (GtkWindow* window = windowOf(label)) {
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
            // Device pixels are turned back into logical ones by integer division, which rounds
            // down: 2561 at scale 2 becomes 1280, so geometry then reports 2560.
            gtk_window_resize(window, static_cast<int>(width / scale), static_cast<int>(height / scale));
        }
    });
}

void GtkWindows::moveTo(const std::string& label, std::int64_t x, std::int64_t y) {
    runOnMain([&] {
        if (GtkWindow* window = windowOf(label)) {
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
            // Uses the same conversion as setInnerSize, so a position read from geometry moves the
            // window back to where it was.
            gtk_window_move(window, static_cast<int>(x / scale), static_cast<int>(y / scale));
        }
    });
}

void GtkWindows::centre(const std::string& label) {
    runOnMain([&] {
        GtkWindow* window = windowOf(label);
        if (!window) return;
        GdkMonitor* monitor = monitorFor(window);
        if (!monitor) return;
        GdkRectangle area;
        // The work area leaves out panels and docks, and centring works in logical pixels
        // throughout. With a work area at x 0 that is 1920 wide, an 800-wide window goes to x 560.
        // Nothing moves when there is no window or no monitor.
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    });
}

void GtkWindows::maximize(const std::string& label) {
    runOnMain([&] {
        if (GtkWindow* window = windowOf(label)) gtk_window_maximize(window);
    });
}

std::optional<bool> GtkWindows::fullScreen(const std::string& label, std::optional<bool> on) {
    // With on set, the change is requested and on is echoed back; with no on, the current
    // full-screen state is read. An unknown label gives nullopt either way.
    return runOnMain([&]() -> std::optional<bool> {
        GtkWindow* window = windowOf(label);
        if (!window) return std::nullopt;
        // The change lands a moment later; the page asks again when the
        // window's size changes.
        if (on) {
            if (*on) gtk_window_fullscreen(window);
            else gtk_window_unfullscreen(window);
            return *on;
        }
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    });
}

void GtkWindows::exitProcess(int code) {
    // Queued, not waited for: the watchdog timer calls this, and the main
    // loop may be about to stop.
    postToMain([this, code] {
        // Does nothing when no exit function was set.
        if (exit_) exit_(code);
    });
}

}  // namespace orvelle::host::gtk
