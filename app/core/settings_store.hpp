#pragma once
// The settings store: one small UTF-8 file per setting in the configuration
// directory ($XDG_CONFIG_HOME/com.tellarbow.borvix, 0700, its files 0600).
// Nothing is cached; every read goes to the file system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/core/private_folder.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

inline constexpr const char* kAppIdentifier = "com.tellarbow.borvix";

// The configuration directory, made private with make_private_dir; nullopt
// when no base folder can be found, it cannot be created, or another user
// owns it.
std::optional<std::filesystem::path> config_dir();

// The trimmed content of a setting, or nullopt when it is not set (missing,
// unreadable, not UTF-8, or empty after trimming).
std::optional<std::string> read_config_file(std::string_view name);

// Switch rule: not set is on; on exactly when the text is "on" in any case.
bool read_switch(std::string_view name);
// Number rule: an unsigned 8-bit decimal with an optional leading "+".
std::optional<std::uint8_t> read_number(std::string_view name);
std::optional<std::uint8_t> parse_u8(std::string_view trimmed);
// Marker rule: the file exists, whatever its content.
bool marker_present(std::string_view name);

// Writers replace the file through a temporary file and a rename, so a crash
// never leaves a setting half written. `no_dir_text` is the writer's own
// "no config directory to save the ... in" failure.
TextResult<void> write_text_setting(std::string_view name, std::string_view value, std::string_view no_dir_text);
TextResult<void> write_switch_setting(std::string_view name, bool on, std::string_view no_dir_text);
TextResult<void> write_number_setting(std::string_view name, unsigned value, std::string_view no_dir_text);
TextResult<void> write_marker(std::string_view name, std::string_view sentence);
// Removes a setting file; a missing file is not an error.
TextResult<void> remove_setting(std::string_view name);
// Takes group and other access away from every setting file (an earlier
// version wrote them with the umask's mode); links are left alone.
void tighten_settings_files();

// File modes for write_file_atomically: the user's own data (settings, the
// token, archived conversations, the account export) is private; only files
// other programs must read (launcher entries, icons) are shared.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kSharedFileMode = 0644;

// Writes `content` to `path` through a temporary sibling file that is flushed
// and renamed into place. Used for every file whose loss or truncation would
// lose data. `mode` is the file's permission bits exactly: they are set on the
// file itself, so the umask neither narrows nor widens them. The temporary
// file is made afresh under an unguessable name, never through a link.
TextResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                       unsigned mode = kPrivateFileMode);

// Base folders with the XDG rules ($XDG_*_HOME, else under $HOME).
std::optional<std::filesystem::path> xdg_config_home();
std::optional<std::filesystem::path> xdg_data_home();
std::optional<std::filesystem::path> xdg_state_home();
// $XDG_DATA_HOME/com.tellarbow.borvix and $XDG_STATE_HOME/com.tellarbow.borvix/logs
// (not created here; the data folder is made with make_private_dir).
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> logs_dir();

}  // namespace borvix::app
