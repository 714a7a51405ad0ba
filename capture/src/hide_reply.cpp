/*
 * Holds a one-time answer that one thread gives and another waits for. The first answer wins, and
 * a wait that times out settles the reply itself.
 */
#include "borvix/capture/hide_reply.hpp"

namespace borvix::capture {

bool HideReply::answer(HideAnswer answer) {
  return answer_with([answer] { return answer; });
}

bool HideReply::answer_with(const std::function<HideAnswer()>& decide) {
  {
    std::lock_guard lock(mutex_);
    if (answer_ != HideAnswer::Pending) return false;
    // The decision runs under the lock, so a timeout cannot slip in between the check and the
    // result.
    answer_ = decide();
    ++wake_;
  }
  cv_.notify_all();
  return true;
}

HideAnswer HideReply::current() const {
  std::lock_guard lock(mutex_);
  return answer_;
}

std::uint32_t HideReply::wakes() const {
  std::lock_guard lock(mutex_);
  return wake_;
}

HideAnswer HideReply::wait(std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [&] { return answer_ != HideAnswer::Pending; });
  // From here on, a late answer is refused with false.
  if (answer_ == HideAnswer::Pending) answer_ = HideAnswer::Abandoned;
  return answer_;
}

}  // namespace borvix::capture
