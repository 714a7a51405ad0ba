#include "app/core/exit_path.hpp"

#include <mutex>

#include "app/ask/conversation.hpp"
#include "app/core/proxy_guard.hpp"

namespace borvix::app {

void stop_managed_proxy(shell::AppHandle& app) {
  auto guard = app.try_state<ProxyGuard>();
  if (!guard) return;
  std::lock_guard lock(guard->mutex);
  guard->closed = true;
  if (guard->stop) guard->stop();
}

void run_exit_work(shell::AppHandle& app, std::chrono::milliseconds wait_limit, const Clock& clock) {
  // Quit, a termination signal, a lost display and an update's restart all
  // end here, two of them perhaps at once from two threads: the second waits
  // for the first and then finds nothing left to do.
  static std::mutex running;
  std::lock_guard lock(running);
  archive_live_conversation(app);
  // Writes still pending after the limit are abandoned with the process.
  (void)pending_archive_writes().wait_until_idle(wait_limit, clock);
  stop_managed_proxy(app);
}

void await_pending_archives(shell::AppHandle& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEvent::Kind::Exit) return;
  run_exit_work(app);
}

}  // namespace borvix::app
