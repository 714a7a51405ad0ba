#pragma once
// The scale our GTK windows draw at on an X screen, read from what GTK reads:
// GDK_SCALE and GDK_DPI_SCALE, the XSETTINGS manager's settings and the
// Xft.dpi resource (the rule is in desktop_scale.hpp).
#include <xcb/xcb.h>

#include "borvix/capture/desktop_scale.hpp"

namespace borvix::capture::x11 {

DesktopScaleSettings read_desktop_scale_settings(xcb_connection_t* conn, xcb_window_t root);
double xcb_desktop_scale(xcb_connection_t* conn, xcb_window_t root);

}  // namespace borvix::capture::x11
