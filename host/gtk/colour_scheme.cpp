#include "host/gtk/colour_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace orvelle::host::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOUR_SCHEME = "color-scheme";
// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr guint32 PREFER_DARK = 1;

// The value may come wrapped in one or two variants, depending on the
// portal's version.
GVariant* unwrap(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    return inner;
}

void apply(GVariant* value) {
    GVariant* scheme = unwrap(value);
    if (g_variant_is_of_type(scheme, G_VARIANT_TYPE_UINT32)) {
        gboolean dark = g_variant_get_uint32(scheme) == PREFER_DARK;
        if (GtkSettings* settings = gtk_settings_get_default())
            g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    }
    g_variant_unref(scheme);
}

void onSettingChanged(GDBusProxy*, const gchar*, const gchar* signal, GVariant* parameters, gpointer) {
    if (g_strcmp0(signal, "SettingChanged") != 0) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (g_strcmp0(space, APPEARANCE) == 0 && g_strcmp0(key, COLOUR_SCHEME) == 0) apply(value);
    g_variant_unref(value);
}

void onRead(GObject* source, GAsyncResult* result, gpointer) {
    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
    if (!reply) return;  // no portal, or it has no such setting: GTK's own choice stands
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void onProxy(GObject*, GAsyncResult* result, gpointer) {
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, nullptr);
    if (!proxy) return;
    // The proxy lives as long as the program, to keep hearing changes.
    g_signal_connect(proxy, "g-signal", G_CALLBACK(onSettingChanged), nullptr);
    g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", APPEARANCE, COLOUR_SCHEME), G_DBUS_CALL_FLAGS_NONE, 2000,
                      nullptr, onRead, nullptr);
}

}  // namespace

void followDesktopColourScheme() {
    // Asynchronous, so a slow or missing session bus never delays the first
    // window; a page that starts before the answer follows the change live.
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, PORTAL_NAME,
                             PORTAL_PATH, SETTINGS_INTERFACE, nullptr, onProxy, nullptr);
}

}  // namespace orvelle::host::gtk
