// The desktop's light or dark preference, for the pages' "Match My Computer".
//
// WebKitGTK answers the pages' prefers-color-scheme from GTK's own setting
// (gtk-application-prefer-dark-theme, or a theme named "…-dark"), but GTK 3
// does not read the desktop-wide colour scheme that current desktops keep in
// the settings portal. followDesktopColourScheme reads it there at start-up
// and whenever it changes, and sets GTK's setting to match, so every window
// follows the desktop's choice live. Without a portal nothing changes.
#pragma once

namespace orvelle::host::gtk {

void followDesktopColourScheme();

}  // namespace orvelle::host::gtk
