/*
 * Words the failures of the settings setters and wraps the store's writers so that they report
 * those failures. The three public writers differ in the store function they call; `save` runs it
 * and turns its text error into a typed one.
 */
#include "app/settings/settings_error.hpp"

#include <fmt/format.h>

#include "app/core/settings_store.hpp"

namespace borvix::app {

// Example: NoConfigDirectory with the subject "stream speed" reads "no config directory to save
// the stream speed in". The return after the switch covers a kind outside the enumerators.
std::string message(const SettingsError& e) {
  switch (e.kind) {
    case SettingsErrorKind::NoConfigDirectory: return fmt::format("no config directory to save the {} in", e.subject);
    case SettingsErrorKind::WriteFailed: return e.detail;
    case SettingsErrorKind::UnknownTheme: return fmt::format("{} is not a theme Borvix ships", e.subject);
  }
  return e.detail;
}

namespace {

// `write` takes the text to use when there is no directory and returns the store's result.
template <class Write>
SettingsResult<void> save(std::string_view subject, Write write) {
  // Checking the directory first gives its absence a kind of its own; left to the writer, it would
  // come back as WriteFailed.
  if (!config_dir()) return tl::unexpected(SettingsError{SettingsErrorKind::NoConfigDirectory, std::string(subject), {}});
  // The store's writers require this text as well, so it matches the wording in `message`.
  const std::string no_dir = fmt::format("no config directory to save the {} in", subject);
  if (auto r = write(no_dir); !r) return tl::unexpected(SettingsError{SettingsErrorKind::WriteFailed, std::string(subject), r.error()});
  return {};
}

}  // namespace

SettingsResult<void> save_text_value(std::string_view file, std::string_view value, std::string_view subject) {
  return save(subject, [&](const std::string& no_dir) { return write_text_setting(file, value, no_dir); });
}

SettingsResult<void> save_number_value(std::string_view file, unsigned value, std::string_view subject) {
  return save(subject, [&](const std::string& no_dir) { return write_number_setting(file, value, no_dir); });
}

SettingsResult<void> save_switch_value(std::string_view file, bool on, std::string_view subject) {
  return save(subject, [&](const std::string& no_dir) { return write_switch_setting(file, on, no_dir); });
}

}  // namespace borvix::app
