/*
 * Asks for the panel's native frame once per process and remembers the answer for later restyling.
 * Because frame_panel refuses here, restyle_panel_frame returns before it looks up the panel.
 */
#include "app/theme/panel_frame.hpp"

#include <mutex>

#include "app/theme/theme_in_force.hpp"

namespace borvix::app {

namespace {
std::once_flag g_corners_once;
bool g_native_corners = false;
}  // namespace

bool frame_panel(shell::Window& panel, const Theme& theme) {
  (void)panel;
  (void)theme;
  return false;
}

void init_native_corners(shell::AppHandle& app) {
  // A missing panel uses up the single call too: the answer stays false even if a "panel" window
  // appears later.
  std::call_once(g_corners_once, [&app] {
    auto* panel = app.get_window("panel");
    g_native_corners = panel && frame_panel(*panel, theme_in_force(app));
  });
}

bool native_corners(shell::AppHandle& app) {
  init_native_corners(app);
  return g_native_corners;
}

void restyle_panel_frame(shell::AppHandle& app, const Theme& theme) {
  if (!native_corners(app)) return;
  if (auto* panel = app.get_window("panel")) (void)frame_panel(*panel, theme);
}

}  // namespace borvix::app
