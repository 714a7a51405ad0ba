/*
 * Fills the appearance entries of CoreHooks with the theme, UI scale and corner functions, so code
 * holding the hooks can call them.
 */
#include "app/settings/appearance_hooks.hpp"

#include "app/settings/settings_values.hpp"
#include "app/settings/ui_scale.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "app/theme/panel_frame.hpp"
#include "app/theme/theme_in_force.hpp"

namespace borvix::app {

void install_appearance_hooks(CoreHooks& core) {
  core.follow_desktop_theme = follow_reported_theme;
  core.set_desktop_scheme = record_desktop_scheme;
  core.load_ui_scale = [] { return load_ui_scale(); };
  core.set_ui_scale_percent = store_ui_scale_percent;
  // The theme is looked up at each call, so the accent follows later changes.
  core.theme_accent_in_force = [](shell::AppHandle& app) { return theme_accent_rgb(theme_in_force(app)); };
  core.init_native_corners = init_native_corners;
}

}  // namespace borvix::app
