/*
 * Asks the session bus's file manager to show one file selected, using GIO's synchronous calls.
 * When that call fails, it opens the parent folder with the fallback launcher instead. The small
 * deleter structs wrap GLib's release functions, so each object and error is freed on every return
 * path. Paths are passed as file URIs.
 */
#include "host/file_manager.h"

#include <gio/gio.h>

#include <memory>

#include "host/file_paths.h"

namespace orvelle::host {
namespace {

// Long enough for a file manager that has to start first.
constexpr int CALL_TIMEOUT_MS = 10000;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
struct GVariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

std::string uriOf(const std::string& path) {
    GError* raw = nullptr;
    // A path GLib cannot turn into a URI gives an empty string; the error is freed and dropped.
    std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    std::unique_ptr<GError, GErrorFree> error(raw);
    return uri ? std::string(uri.get()) : std::string();
}

// The D-Bus call; the failure is GIO's own message.
Status showItems(const std::string& uri) {
    GError* raw = nullptr;
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!bus) return fail(error ? error->message : "No session bus");
    GVariantBuilder items;
    // ShowItems takes an array of URIs and a startup id; the id is sent empty.
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    raw = nullptr;
    // g_variant_new ends the builder, and the call consumes the floating tuple, so only the reply
    // needs an unref.
    std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr,
        &raw));
    error.reset(raw);
    if (!reply) return fail(error ? error->message : "The file manager didn’t answer");
    return ok();
}

}  // namespace

DBusFileManager::DBusFileManager(Launcher& fallback) : fallback_(fallback) {}

Status DBusFileManager::showItem(const std::string& path) {
    std::string uri = uriOf(path);
    if (uri.empty()) return fail("Couldn’t show " + path + " in the file manager.");
    if (showItems(uri)) return ok();
    // Without the interface the folder still opens, only without the selection.
    auto folder = parentFolder(path);
    // A path with no parent, such as "/", fails here rather than opening anything.
    std::string folderUri = folder ? uriOf(*folder) : std::string();
    if (folderUri.empty()) return fail("Couldn’t show " + path + " in the file manager.");
    return fallback_.open(folderUri);
}

}  // namespace orvelle::host
