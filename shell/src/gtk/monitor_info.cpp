/*
 * Turns GDK's monitor geometry into physical pixels and derives a light or dark theme from the GTK
 * settings.
 */
#include "monitor_info.hpp"

#include <cmath>
#include <cstring>

namespace borvix::shell::gtk {

namespace {
// Position and size scale alike: at scale 2, x 1920 and width 1280 become 3840 and 2560.
PhysicalRect physical(const GdkRectangle& r, double scale) {
  return PhysicalRect{
      {static_cast<std::int32_t>(std::lround(r.x * scale)), static_cast<std::int32_t>(std::lround(r.y * scale))},
      {static_cast<std::uint32_t>(std::lround(r.width * scale)),
       static_cast<std::uint32_t>(std::lround(r.height * scale))}};
}
}  // namespace

MonitorInfo monitor_info(GdkMonitor* monitor) {
  double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  auto whole = physical(geometry, scale);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorInfo{model ? model : "", whole.position, whole.size, physical(work, scale), scale};
}

ThemeKind desktop_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  // Without a default GtkSettings object there is nothing to read, which differs from a light
  // theme.
  if (!settings) return ThemeKind::Unknown;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // Either the preference flag or a theme name suffix suffices; the suffix match is
  // case-sensitive, so "-DARK" counts as light.
  bool dark =
      prefer_dark ||
      (name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, ":dark") || g_str_has_suffix(name, "-Dark")));
  g_free(name);
  return dark ? ThemeKind::Dark : ThemeKind::Light;
}

}  // namespace borvix::shell::gtk
