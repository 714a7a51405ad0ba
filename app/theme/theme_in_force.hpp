#pragma once
// The theme in force: the stored theme, else the default for the desktop's
// scheme (an unknown scheme counting as dark). Main thread.
#include <string_view>

#include "app/settings/settings_error.hpp"
#include "app/theme/themes.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// The "theme" file's row, when it names one (exact id, after trimming the file).
const Theme* stored_theme();
const Theme& theme_in_force(shell::AppHandle& app);

// Writes the trimmed id to "theme".
SettingsResult<void> save_theme(std::string_view id);

}  // namespace borvix::app
