/*
 * Turns start at login on or off by writing or removing a desktop entry; the entry's presence is
 * the only record of the setting. The icon follows the entry: it is installed after the entry is
 * written, and its removal is tried after the entry is gone, because remove_unused_app_icon keeps
 * the icon while an entry exists.
 */
#include "app/desktop_integration/autostart.hpp"

#include "app/core/own_executable.hpp"
#include "app/core/settings_store.hpp"
#include "app/desktop_integration/app_icon_file.hpp"
#include "app/desktop_integration/desktop_entry.hpp"
#include "app/desktop_integration/desktop_file.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

std::optional<std::filesystem::path> autostart_entry_path() {
  auto base = xdg_config_home();
  if (!base) return std::nullopt;
  return *base / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

bool autostart_registered() {
  auto path = autostart_entry_path();
  return path && desktop_file_exists(*path);
}

bool apply_autostart(bool on) {
  auto path = autostart_entry_path();
  if (on) {
    auto exe = own_executable_path();
    if (!exe) {
      log_line("cannot find my own path; not enabling autostart");
      return false;
    }
    if (!path) {
      log_line("could not enable autostart: no XDG_CONFIG_HOME or HOME to put the autostart entry in");
      return false;
    }
    if (auto written = write_desktop_file(*path, autostart_entry_content(*exe)); !written) {
      logf("could not enable autostart: {}", message(written.error()));
      return false;
    }
    // A failed icon does not undo the entry, so autostart is still reported as on.
    if (auto icon = install_app_icon(); !icon) logf("could not install the icon: {}", icon.error());
    return true;
  }
  if (!path) return false;  // no folder, so no entry to remove
  if (auto removed = remove_desktop_file(*path); !removed) {
    logf("could not disable autostart: {}", message(removed.error()));
    // After a failed removal the entry may still be there, so the answer comes from the disk.
    return autostart_registered();
  }
  if (auto icon = remove_unused_app_icon(); !icon) logf("could not remove the icon: {}", icon.error());
  return false;
}

}  // namespace borvix::app
