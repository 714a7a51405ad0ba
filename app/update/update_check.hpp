#pragma once
// One update check, and the two places that run it: the start-up task and the
// `check_for_update` command.
#include "app/update/update_state.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// Fetches the manifest (BORVIX_UPDATE_URL in place of the configured endpoint
// when set) and updates PENDING_UPDATE: a newer release replaces it, none
// empties it, a failure leaves it. Blocks the calling task.
UpdateState run_update_check(shell::AppHandle& app);

// The start-up task: runs a check, tells every window "borvix://update-state"
// and logs an available version or why there was no check. Never installs.
void startup_update_check(shell::AppHandle& app);

}  // namespace borvix::app
