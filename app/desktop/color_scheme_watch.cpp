/*
 * Gives the theme code desktop_color_scheme as its way to read the scheme; changes are followed
 * only once the watch hook runs, and its app must outlive the watch.
 */
#include "app/desktop/color_scheme_watch.hpp"

#include "app/desktop/color_scheme.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "app/theme/theme_changes.hpp"

namespace borvix::app {

void install_color_scheme_source(CoreHooks& core) {
  set_desktop_scheme_source(desktop_color_scheme);
  core.watch_desktop_scheme = [](shell::AppHandle& app) {
    // An unknown scheme counts as dark.
    watch_desktop_color_scheme(
        [&app](shell::ThemeKind kind) { follow_desktop_theme(app, kind != shell::ThemeKind::Light); });
  };
}

}  // namespace borvix::app
