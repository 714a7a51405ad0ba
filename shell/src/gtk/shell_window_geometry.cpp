// Where a window is and how big: requests to the window system, and what is
// reported while they are on their way. GTK applies a hidden window's move or
// resize only when it is shown, and a shown window's once the window manager
// answers; until then the window reports what it last asked for.
#include <gdk/gdkx.h>

#include <cmath>

#include "monitor_info.hpp"
#include "shell_window.hpp"

namespace borvix::shell::gtk {

namespace {

std::int32_t to_physical(int v, double scale) { return static_cast<std::int32_t>(std::lround(v * scale)); }
std::uint32_t to_physical_size(int v, double scale) {
  return static_cast<std::uint32_t>(std::lround(std::max(v, 0) * scale));
}

}  // namespace

void ShellWindow::watch_configure_answers() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_window_add_filter(gdk, &ShellWindow::on_x_event, this);
}

void ShellWindow::unwatch_configure_answers() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_window_remove_filter(gdk, &ShellWindow::on_x_event, this);
}

GdkFilterReturn ShellWindow::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const auto* ev = static_cast<const XEvent*>(xevent);
  if (ev->type != ConfigureNotify) return GDK_FILTER_CONTINUE;
  auto* w = static_cast<ShellWindow*>(self);
  const XConfigureEvent& c = ev->xconfigure;
  // X reports device pixels: physical already.
  w->pending_.answered(ConfigureAnswer{
      c.serial,
      c.send_event != 0,
      {c.x, c.y},
      {static_cast<std::uint32_t>(std::max(c.width, 0)), static_cast<std::uint32_t>(std::max(c.height, 0))}});
  return GDK_FILTER_CONTINUE;
}

unsigned long ShellWindow::next_request_serial() const {
  GdkDisplay* display = window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : nullptr;
  return display && GDK_IS_X11_DISPLAY(display) ? XNextRequest(GDK_DISPLAY_XDISPLAY(display)) : 0;
}

void ShellWindow::send_pending_with_map() {
  if (window_ && !gtk_widget_get_mapped(GTK_WIDGET(window_))) pending_.sent_from(next_request_serial());
}

void ShellWindow::sent_if_mapped() {
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) pending_.sent_from(next_request_serial());
}

bool ShellWindow::center() {
  if (!window_) return false;
  auto monitor = current_monitor();
  auto size = outer_size();
  if (!monitor || !size) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    return true;
  }
  const auto& area = monitor->work_area;
  PhysicalPosition p{
      area.position.x + (static_cast<std::int32_t>(area.size.width) - static_cast<std::int32_t>(size->width)) / 2,
      area.position.y + (static_cast<std::int32_t>(area.size.height) - static_cast<std::int32_t>(size->height)) / 2};
  return set_position(p);
}

bool ShellWindow::set_position(PhysicalPosition p) {
  if (!window_) return false;
  const double scale = scale_factor();
  const int x = static_cast<int>(std::lround(p.x / scale));
  const int y = static_cast<int>(std::lround(p.y / scale));
  // Where the window can be: a whole number of GTK's pixels, as set_size asks.
  pending_.ask_position({to_physical(x, scale), to_physical(y, scale)});
  sent_if_mapped();
  gtk_window_move(window_, x, y);
  return true;
}

bool ShellWindow::set_size(LogicalSize s) {
  if (!window_ || s.width < 1 || s.height < 1) return false;
  const int width = static_cast<int>(std::lround(s.width));
  const int height = static_cast<int>(std::lround(s.height));
  const double scale = scale_factor();
  pending_.ask_size({to_physical_size(width, scale), to_physical_size(height, scale)});
  sent_if_mapped();
  // GTK never makes a window the user cannot resize smaller than its default
  // size: without this it would stay at its first size where that is larger,
  // taller than asked, off the centre it was put at, even past the screen's edge.
  if (!gtk_window_get_resizable(window_)) gtk_window_set_default_size(window_, width, height);
  gtk_window_resize(window_, width, height);
  return true;
}

bool ShellWindow::set_physical_size(PhysicalSize s) {
  double scale = scale_factor();
  return set_size(LogicalSize{s.width / scale, s.height / scale});
}

PhysicalSize ShellWindow::decoration() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return {};
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  const double scale = scale_factor();
  return {to_physical_size(frame.width - gdk_window_get_width(gdk), scale),
          to_physical_size(frame.height - gdk_window_get_height(gdk), scale)};
}

std::optional<PhysicalPosition> ShellWindow::outer_position() const {
  if (!window_) return std::nullopt;
  if (pending_.position()) return pending_.position();
  double scale = scale_factor();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalPosition{to_physical(frame.x, scale), to_physical(frame.y, scale)};
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

std::optional<PhysicalSize> ShellWindow::outer_size() const {
  if (!window_) return std::nullopt;
  if (auto asked = pending_.size()) {
    const auto frame = decoration();
    return PhysicalSize{asked->width + frame.width, asked->height + frame.height};
  }
  double scale = scale_factor();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  int w = 0, h = 0;
  if (gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    w = frame.width;
    h = frame.height;
  } else {
    gtk_window_get_size(window_, &w, &h);
  }
  return PhysicalSize{to_physical_size(w, scale), to_physical_size(h, scale)};
}

std::optional<PhysicalSize> ShellWindow::inner_size() const {
  if (!window_) return std::nullopt;
  if (pending_.size()) return pending_.size();
  double scale = scale_factor();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return PhysicalSize{to_physical_size(w, scale), to_physical_size(h, scale)};
}

std::optional<MonitorInfo> ShellWindow::current_monitor() const {
  if (!window_) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  if (auto asked = pending_.position()) {
    // The monitor the window is on its way to: the one under its centre.
    const double scale = scale_factor();
    const auto size = outer_size().value_or(PhysicalSize{});
    monitor =
        gdk_display_get_monitor_at_point(display, static_cast<int>(std::lround((asked->x + size.width / 2) / scale)),
                                         static_cast<int>(std::lround((asked->y + size.height / 2) / scale)));
  } else {
    monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  }
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return monitor_info(monitor);
}

}  // namespace borvix::shell::gtk
