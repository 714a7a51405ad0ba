/*
 * Works out the theme anew on each call and keeps no copy of its own. A missing "theme" file and
 * an id that THEMES lacks are treated alike: both fall through to the default.
 */
#include "app/theme/theme_in_force.hpp"

#include "app/core/settings_store.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

const Theme* stored_theme() {
  auto id = read_config_file("theme");
  return id ? find_theme(*id) : nullptr;
}

const Theme& theme_in_force(shell::AppHandle& app) {
  if (const Theme* stored = stored_theme()) return *stored;
  switch (desktop_scheme()) {
    case kSchemeDark: return default_theme(true);
    case kSchemeLight: return default_theme(false);
    // No scheme is recorded yet, so the desktop is asked directly; the answer is used but not
    // stored.
    default: return default_theme(desktop_theme(app) != shell::ThemeKind::Light);
  }
}

SettingsResult<void> save_theme(std::string_view id) { return save_text_value("theme", text::trim(id), "theme"); }

}  // namespace borvix::app
