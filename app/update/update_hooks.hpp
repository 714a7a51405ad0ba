#pragma once
// Where the updater's surroundings come from: its settings (the shell's
// updater configuration and the running version), the installed executable
// that an install replaces, and the restart that follows. Tests replace them.
#include <filesystem>
#include <functional>
#include <optional>

#include "app/update/updater.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

struct UpdateHooks {
  std::function<UpdaterSettings(shell::AppHandle&)> settings;
  std::function<std::optional<std::filesystem::path>()> installed_executable;
  // Runs the exit work, ends this process and starts `executable` in its
  // place, with no arguments; returns only on failure.
  std::function<TextResult<void>(shell::AppHandle&, const std::filesystem::path& executable)> restart;
};

// The real ones: the shell's updater configuration (else the build's), the
// running program's own path, and a re-exec without arguments.
UpdateHooks default_update_hooks();
void set_update_hooks(UpdateHooks hooks);
UpdateHooks update_hooks();

}  // namespace borvix::app
