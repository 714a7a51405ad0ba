#pragma once
// The one-time setup the shell runs on the main thread once the three windows
// exist (hidden): it brings every other subsystem up in a fixed order. Only
// the tray, the hand-off to the capture thread and the start of the events
// thread can fail it; every other step logs or ignores its own failure.
#include <functional>
#include <string>
#include <vector>

#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

struct SetupContext {
  // The first launch's command line (program path first).
  std::vector<std::string> argv;
  // Starts the capture thread unless the start-up already did.
  std::function<TextResult<void>()> start_capture_thread;
};

TextResult<void> setup_app(shell::AppHandle& app, const SetupContext& context);

// The hotkey text of this run: BORVIX_HOTKEY, else the "hotkey" file, else "win+shift+q".
std::string configured_hotkey_text();
// CURRENT_TIER at start: BORVIX_TIER (a value that is no tier is logged and
// gives Fast), else the "tier" file, else Fast.
void settle_initial_tier();
// DESKTOP_SCHEME's value for what the windows report: 1 dark, 2 light, 0 unknown.
std::uint8_t desktop_scheme_of(shell::AppHandle& app);

}  // namespace borvix::app
