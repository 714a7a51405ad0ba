#pragma once
// Start at login: an XDG autostart entry for this program. "On" means only
// that the entry exists; what it points at is not compared with this copy.
#include <filesystem>
#include <optional>

namespace borvix::app {

// $XDG_CONFIG_HOME/autostart/com.tellarbow.borvix.desktop; nullopt without a
// configuration base folder.
std::optional<std::filesystem::path> autostart_entry_path();

// Writes or removes the entry and answers the state reached; failures go to
// standard error, never to the caller.
bool apply_autostart(bool on);
bool autostart_registered();

}  // namespace borvix::app
