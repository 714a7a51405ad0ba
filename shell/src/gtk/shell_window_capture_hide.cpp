// Taking a window off the screen before the screen is captured. The window is
// off the screen once the X server has unmapped it, not when GTK is asked to
// hide it: GTK reports the unmap as it asks for it, so the wait is for the X
// server's own UnmapNotify. A compositor may then still fade its last picture
// out over the screen for a third of a second; at zero opacity that fade shows
// nothing, so the window goes transparent first. Compositors read the opacity
// from the window manager's frame, which the window manager copies from ours:
// where it does, the unmap waits until the frame carries it.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include "shell_window.hpp"

namespace borvix::shell::gtk {

namespace {

// Window managers copy the opacity in a round trip; past this, unmap anyway.
constexpr guint kFrameOpacityWaitMs = 60;

// The child of the root that holds `xid`: the window manager's frame, or the window itself.
::Window top_level_of(Display* display, ::Window xid) {
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, xid, &root, &parent, &children, &count)) return xid;
    if (children) XFree(children);
    if (parent == root || parent == 0) return xid;
    xid = parent;
  }
}

Atom opacity_atom(Display* display) { return XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False); }

bool frame_is_transparent(Display* display, ::Window frame) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, frame, opacity_atom(display), 0, 1, False, XA_CARDINAL, &type, &format,
                                        &count, &left, &data);
  const bool zero = status == Success && data && format == 32 && count == 1 && *reinterpret_cast<long*>(data) == 0;
  if (data) XFree(data);
  return zero;
}

}  // namespace

bool ShellWindow::hide_for_capture(std::function<void(bool hidden)> done) {
  if (!window_) return false;
  // Already on its way off the screen: GTK has it unmapped, the X server may not yet.
  if (!capture_hide_.waiters.empty()) {
    capture_hide_.waiters.push_back(std::move(done));
    return true;
  }
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  const bool mapped = gdk && GDK_IS_X11_WINDOW(gdk) && gtk_widget_get_mapped(GTK_WIDGET(window_)) &&
                      !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN);
  if (!mapped) {
    // The X server has it unmapped already: no unmap will be reported.
    gtk_widget_hide(GTK_WIDGET(window_));
    done(true);
    return true;
  }
  capture_hide_.waiters.push_back(std::move(done));
  capture_hide_.window = GDK_WINDOW_XID(gdk);
  gdk_window_add_filter(nullptr, &ShellWindow::on_capture_event, this);

  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (!gdk_screen_is_composited(screen)) {
    unmap_for_capture();
    return true;
  }
  gdk_window_set_opacity(gdk, 0.0);
  capture_hide_.transparent = true;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(gdk_display);
  const ::Window frame = top_level_of(display, GDK_WINDOW_XID(gdk));
  const bool copied_by_manager =
      frame != GDK_WINDOW_XID(gdk) &&
      gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_WINDOW_OPACITY"));
  // Watch first, then look: a window manager quick enough to copy the value
  // before the watch began would otherwise leave only the fallback to end the wait.
  if (copied_by_manager) XSelectInput(display, frame, PropertyChangeMask);
  const bool copied_already = copied_by_manager && frame_is_transparent(display, frame);
  if (copied_already) XSelectInput(display, frame, NoEventMask);
  const bool watching = gdk_x11_display_error_trap_pop(gdk_display) == 0 && copied_by_manager && !copied_already;
  if (!watching) {
    unmap_for_capture();
    return true;
  }
  capture_hide_.frame = frame;
  capture_hide_.fallback = g_timeout_add(
      kFrameOpacityWaitMs,
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<ShellWindow*>(self);
        w->capture_hide_.fallback = 0;
        w->unmap_for_capture();
        return G_SOURCE_REMOVE;
      },
      this);
  return true;
}

GdkFilterReturn ShellWindow::on_capture_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const auto* ev = static_cast<const XEvent*>(xevent);
  auto* w = static_cast<ShellWindow*>(self);
  if (ev->type == UnmapNotify && ev->xunmap.window == w->capture_hide_.window) {
    // Only a hide the window asked for counts: a parked window is unmapped too.
    if (w->window_ && !gtk_widget_get_visible(GTK_WIDGET(w->window_))) w->capture_hide_answered(true);
    return GDK_FILTER_CONTINUE;
  }
  if (ev->type != PropertyNotify || ev->xproperty.window != w->capture_hide_.frame) return GDK_FILTER_CONTINUE;
  Display* display = ev->xproperty.display;
  if (ev->xproperty.atom != opacity_atom(display)) return GDK_FILTER_CONTINUE;
  GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(display);
  gdk_x11_display_error_trap_push(gdk_display);
  const bool transparent = frame_is_transparent(display, w->capture_hide_.frame);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (transparent) w->unmap_for_capture();
  return GDK_FILTER_CONTINUE;
}

void ShellWindow::stop_watching_frame() {
  if (capture_hide_.fallback) g_source_remove(capture_hide_.fallback);
  capture_hide_.fallback = 0;
  if (!capture_hide_.frame) return;
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_error_trap_push(display);
    XSelectInput(GDK_DISPLAY_XDISPLAY(display), capture_hide_.frame, NoEventMask);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  capture_hide_.frame = 0;
}

void ShellWindow::unmap_for_capture() {
  stop_watching_frame();
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void ShellWindow::capture_hide_answered(bool hidden) {
  stop_watching_frame();
  if (capture_hide_.window) gdk_window_remove_filter(nullptr, &ShellWindow::on_capture_event, this);
  capture_hide_.window = 0;
  auto waiters = std::move(capture_hide_.waiters);
  capture_hide_.waiters.clear();
  for (auto& done : waiters) done(hidden);
}

void ShellWindow::restore_opacity() {
  if (!capture_hide_.transparent || !window_) return;
  capture_hide_.transparent = false;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_set_opacity(gdk, 1.0);
}

}  // namespace borvix::shell::gtk
