#pragma once
// The program's icon in the user's icon theme, so the launcher entries'
// "Icon=com.tellarbow.borvix" shows it in menus: a PNG of the picture the
// windows and the tray use, in the hicolor theme under $XDG_DATA_HOME/icons.
// It is installed with either entry and removed once neither is left.
#include <filesystem>
#include <optional>
#include <string>

#include "borvix/common/result.hpp"

namespace borvix::app {

inline constexpr std::uint32_t kAppIconFileSize = 256;

// $XDG_DATA_HOME/icons/hicolor/256x256/apps/com.tellarbow.borvix.png; nullopt
// without a data base folder.
std::optional<std::filesystem::path> app_icon_file_path();

// Writes the icon file, replacing an older one. The error is the step's text.
TextResult<void> install_app_icon();
// Removes the icon file unless a launcher entry still names it; one that is
// not there is not an error.
TextResult<void> remove_unused_app_icon();

}  // namespace borvix::app
