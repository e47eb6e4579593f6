/* A stand-in for the desktop's settings portal, for colour_scheme.sh: it
   answers that the desktop prefers dark, then after eight seconds says the
   desktop now prefers light. */
#include <gio/gio.h>
/* The introspection data: one interface with a Read method taking two strings and answering a
   variant, and a SettingChanged signal. */
static const gchar xml[] =
  "<node><interface name='org.freedesktop.portal.Settings'>"
  "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
  "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
  "</interface></node>";
/* Set when the bus name is acquired, so that flip can emit on the same connection. */
static GDBusConnection *conn;
/* The value every Read answers. It starts at 1, and flip changes it once, to 2. */
static guint32 scheme = 1;
/* Every argument is ignored, so any namespace and key read the current value. The answer is a
   variant holding a uint32, wrapped in the "(v)" tuple Read declares. */
static void call(GDBusConnection *c, const gchar *s, const gchar *p, const gchar *i, const gchar *m, GVariant *a, GDBusMethodInvocation *inv, gpointer u) {
  g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
}
/* The value changes before the signal goes out, so a Read made after the signal agrees with it.
   Returning G_SOURCE_REMOVE makes the timer fire only once. */
static gboolean flip(gpointer u) {
  scheme = 2;
  g_dbus_connection_emit_signal(conn, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
    g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2)), NULL);
  return G_SOURCE_REMOVE;
}
static const GDBusInterfaceVTable vt = { call, NULL, NULL };
/* The object is registered only after the name is owned. The eight seconds before flip therefore
   count from that moment, not from the start of main. */
static void acquired(GDBusConnection *c, const gchar *n, gpointer u) {
  conn = c;
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(xml, NULL);
  g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", info->interfaces[0], &vt, NULL, NULL, NULL);
  g_timeout_add_seconds(8, flip, NULL);
}
/* Owns the portal's name on the session bus, then runs the main loop with no exit, so the process
   lives until it is killed. */
int main(void) {
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", 0, acquired, NULL, NULL, NULL, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
}
