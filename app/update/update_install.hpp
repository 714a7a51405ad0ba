#pragma once
// The install of the pending release: download with progress to every window,
// the open conversation filed in the archive, the package verified and
// renamed over the installed executable, then a restart.
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// Fails with the sentence the page shows. Does not return on success unless
// the restart hook does (tests).
TextResult<void> install_update(shell::AppHandle& app);

}  // namespace borvix::app
