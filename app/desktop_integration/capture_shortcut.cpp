/*
 * Keeps the applications-menu entry in step with the requested state and answers whether it is
 * there. Turning it on finds the running executable, writes the entry text built from its path,
 * then installs the icon; turning it off deletes the entry first and deals with the icon second.
 * The entry file alone decides the answer, so an icon failure is logged and changes nothing else.
 */
#include "app/desktop_integration/capture_shortcut.hpp"

#include "app/core/own_executable.hpp"
#include "app/core/settings_store.hpp"
#include "app/desktop_integration/app_icon_file.hpp"
#include "app/desktop_integration/desktop_entry.hpp"
#include "app/desktop_integration/desktop_file.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

std::optional<std::filesystem::path> capture_shortcut_path() {
  auto base = xdg_data_home();
  if (!base) return std::nullopt;
  return *base / "applications" / (std::string(kAppIdentifier) + ".capture.desktop");
}

bool apply_capture_shortcut(bool on) {
  auto path = capture_shortcut_path();
  if (!path) {
    log_line("no XDG_DATA_HOME or HOME to put an applications menu shortcut in");
    return false;
  }
  if (!on) {
    if (auto removed = remove_desktop_file(*path); !removed) {
      logf("could not remove the capture shortcut: {}", removed.error().detail);
      // A failed removal can leave the entry in place, so the answer is read from the disk.
      return desktop_file_exists(*path);
    }
    // Comes after the removal has succeeded, so an entry that could not be removed keeps its icon.
    if (auto icon = remove_unused_app_icon(); !icon) logf("could not remove the icon: {}", icon.error());
    return false;
  }
  auto exe = own_executable_path();
  if (!exe) {
    log_line("cannot find my own path; not creating the capture shortcut");
    return false;
  }
  if (auto written = write_desktop_file(*path, capture_shortcut_content(*exe)); !written) {
    logf("could not create the capture shortcut: {}", message(written.error()));
    return false;
  }
  // Without its icon the entry still works, with the desktop's generic one.
  if (auto icon = install_app_icon(); !icon) logf("could not install the icon: {}", icon.error());
  return true;
}

}  // namespace borvix::app
