#pragma once
// The applications-menu entry "Borvix Capture", which starts the program with
// "--capture". Its file name is its own desktop identity, apart from the
// program's "com.tellarbow.borvix".
#include <filesystem>
#include <optional>

namespace borvix::app {

// $XDG_DATA_HOME/applications/com.tellarbow.borvix.capture.desktop; nullopt
// without a data base folder.
std::optional<std::filesystem::path> capture_shortcut_path();

// Creates or removes the entry and answers whether it exists afterwards, as
// far as this call knows; failures go to standard error.
bool apply_capture_shortcut(bool on);

}  // namespace borvix::app
