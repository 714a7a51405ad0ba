#pragma once
// What runs once when the event loop ends: the open conversation is archived,
// background archive writes get at most five seconds to finish, and a local
// proxy this run started is stopped. Then the shell ends the process with the
// code the exit request carried.
#include <chrono>

#include "app/core/pending_archives.hpp"
#include "borvix/common/numeric.hpp"
#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/builder.hpp"

namespace borvix::app {

// The run-event callback: acts on the exit event only.
void await_pending_archives(shell::AppHandle& app, const shell::RunEvent& event);

// The exit work itself, with the wait's limit and clock open for tests. Safe
// to run again and from any thread: calls run one at a time, and a later one
// finds the conversation archived and the proxy stopped.
void run_exit_work(shell::AppHandle& app, std::chrono::milliseconds wait_limit = kExitArchiveWaitLimit,
                   const Clock& clock = system_clock());

// Stops the proxy held in ProxyGuard, if any, and closes the guard to a proxy
// not started yet; the record stays in the guard.
void stop_managed_proxy(shell::AppHandle& app);

}  // namespace borvix::app
