#pragma once
// Reading monitors and the desktop's light or dark preference from GDK.
#include <gtk/gtk.h>

#include "borvix/shell/app_handle.hpp"

namespace borvix::shell::gtk {

MonitorInfo monitor_info(GdkMonitor* monitor);
ThemeKind desktop_theme();

}  // namespace borvix::shell::gtk
