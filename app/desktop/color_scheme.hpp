#pragma once
// The desktop's light or dark preference: the desktop portal's
// org.freedesktop.appearance "color-scheme", else GNOME's
// org.gnome.desktop.interface "color-scheme" when that schema is installed,
// else unknown (which the theme code takes as dark). Main thread only: the
// change signals are delivered on the default main context.
#include <functional>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

enum class ColorSchemeSource { None, Portal, GSettings };

// The preference as last known. The first call looks the source up (one
// D-Bus round trip at most); later calls answer from what the change
// signals have kept up to date.
shell::ThemeKind desktop_color_scheme();
ColorSchemeSource desktop_color_scheme_source();

// Follows the source's change signal; `on_change` runs once per change of the
// value, with the new value. A later call replaces the callback.
void watch_desktop_color_scheme(std::function<void(shell::ThemeKind)> on_change);

// Forgets the source, the value and the watch (tests).
void reset_desktop_color_scheme();

}  // namespace borvix::app
