#pragma once
// Hooks for the end-to-end tests, compiled only into the test build of the
// program (BORVIX_TEST_HOOKS); the shipped program has none of this. A later
// launch with one of these arguments drives the running instance:
//   --test-report=PATH  writes the windows' state and the tray's presence as JSON to PATH
//   --test-quit         chooses "Quit Borvix" in the tray menu
//   --test-panel=PATH   writes what the panel page shows (turns, error line, controls) as JSON to PATH
//   --test-settings=PATH  the same for the main window's page (section, account line, plan card)
#ifdef BORVIX_TEST_HOOKS
#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/single_instance.hpp"

namespace borvix::app {

// True when the launch was a test request and has been handled.
bool handle_test_launch(shell::AppHandle& app, const shell::LaunchRequest& request);

}  // namespace borvix::app
#endif
