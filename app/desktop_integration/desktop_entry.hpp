#pragma once
// The text of the two launcher files this app writes: the login autostart
// entry and the applications-menu entry that starts a capture. Values are
// escaped the way desktop environments parse them, so an unusual install path
// can neither break the file nor turn into extra arguments.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/launch_arguments.hpp"

namespace borvix::app {

inline constexpr const char* kCaptureShortcutName = "Borvix Capture";
inline constexpr const char* kCaptureShortcutComment = "Drag a box over anything and Borvix explains it";
inline constexpr const char* kAppIconName = "com.tellarbow.borvix";

// A string value: backslash, line breaks, tabs and a leading space escaped.
std::string escape_string_value(std::string_view value);

// One argument of an Exec line: "%" doubled; quoted when it holds a reserved
// character, is empty, or `always`, with quote, backtick, dollar and backslash
// escaped inside the quotes.
std::string quote_exec_argument(std::string_view arg, bool always = false);

// The whole Exec value, ready to follow "Exec=": the program always quoted,
// then the arguments, then the string-value escaping over all of it.
std::string exec_value(std::string_view program, const std::vector<std::string>& args);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

std::string autostart_entry_content(const std::filesystem::path& executable);
std::string capture_shortcut_content(const std::filesystem::path& executable);

}  // namespace borvix::app
