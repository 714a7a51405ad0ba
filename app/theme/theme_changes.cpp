/*
 * Carries a theme change from the settings to what shows it: the choice is saved, then the
 * overlay, the panel frame and the windows are told in turn. A user's pick that cannot be saved is
 * returned as an error before anything is told, while a desktop switch is applied even when saving
 * fails.
 */
#include "app/theme/theme_changes.hpp"

#include "app/theme/desktop_scheme.hpp"
#include "app/theme/panel_frame.hpp"
#include "app/theme/theme_in_force.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

namespace {

void apply_everywhere(shell::AppHandle& app, const Theme& theme) {
  send_overlay_accent(theme);
  restyle_panel_frame(app, theme);
  (void)app.emit("borvix://theme", std::string(theme.id));
}

}  // namespace

void send_overlay_accent(const Theme& theme) {
  const auto rgb = theme_accent_rgb(theme);
  if (auto sent = capture::send_to_capture_thread(capture::cmd::SetAccent{rgb[0], rgb[1], rgb[2]}); !sent)
    logf("the overlay kept its old accent: {}", sent.error());
}

SettingsResult<void> set_theme(shell::AppHandle& app, std::string_view id) {
  const Theme* theme = find_theme(id);
  if (!theme) return tl::unexpected(SettingsError{SettingsErrorKind::UnknownTheme, std::string(id), {}});
  if (auto saved = save_theme(theme->id); !saved) return tl::unexpected(saved.error());
  // Normally the row just stored; it is applied whatever the desktop's scheme.
  apply_everywhere(app, theme_in_force(app));
  return {};
}

void follow_desktop_theme(shell::AppHandle& app, bool dark) {
  const std::uint8_t scheme = dark ? kSchemeDark : kSchemeLight;
  // Every window reports the same change; only the first report acts.
  if (exchange_desktop_scheme(scheme) == scheme) return;

  // With nothing stored the default for the new scheme is applied but not saved, so later switches
  // keep moving between the defaults.
  const Theme* stored = stored_theme();
  const Theme* pick = &default_theme(dark);
  if (stored) {
    pick = &for_scheme(*stored, dark);
    // for_scheme returns its own argument when there is nothing to switch to, so equal addresses
    // mean no change: "nord" ends here on a switch to light, while "github-dark" goes on to
    // "github-light".
    if (pick == stored) return;
    if (auto saved = save_theme(pick->id); !saved)
      logf("followed the desktop to {} but could not save it: {}", pick->id, message(saved.error()));
  }
  apply_everywhere(app, *pick);
}

}  // namespace borvix::app
