#pragma once
// Where the running program lives, for everything that names or replaces it:
// the launcher entries, the updater and the local proxy launcher.
#include <filesystem>
#include <optional>

namespace borvix::app {

// The running program's path (/proc/self/exe), without the " (deleted)" the
// kernel adds once an update has renamed a new file over it: the file now at
// that path is the one to start. nullopt when the link cannot be read.
std::optional<std::filesystem::path> own_executable_path();

}  // namespace borvix::app
