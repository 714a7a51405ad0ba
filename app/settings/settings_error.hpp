#pragma once
// The failures of the settings setters. The page shows `message` as it stands.
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class SettingsErrorKind {
  NoConfigDirectory,  // "no config directory to save the {subject} in"
  WriteFailed,        // the file system's text, in `detail`
  UnknownTheme,       // "{subject} is not a theme Borvix ships"
};

struct SettingsError {
  SettingsErrorKind kind;
  std::string subject;  // what was being saved, or the theme id as the page sent it
  std::string detail;
};

std::string message(const SettingsError& e);

template <class T>
using SettingsResult = Result<T, SettingsError>;

// Writers of one settings file in the store's written forms. No configuration
// directory gives NoConfigDirectory with `subject`; a failed write gives
// WriteFailed with the store's text.
SettingsResult<void> save_text_value(std::string_view file, std::string_view value, std::string_view subject);
SettingsResult<void> save_number_value(std::string_view file, unsigned value, std::string_view subject);
SettingsResult<void> save_switch_value(std::string_view file, bool on, std::string_view subject);

}  // namespace borvix::app
