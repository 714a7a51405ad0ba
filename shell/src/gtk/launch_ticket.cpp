/*
 * Carries one yes-or-no answer between threads: wait() sleeps until settle() has stored the first
 * value.
 */
#include "launch_ticket.hpp"

namespace borvix::shell::gtk {

void LaunchAnswer::settle(bool taken) {
  {
    std::lock_guard lock(mutex_);
    if (taken_) return;
    taken_ = taken;
  }
  cv_.notify_all();
}

bool LaunchAnswer::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return taken_.has_value(); });
  return *taken_;
}

}  // namespace borvix::shell::gtk
