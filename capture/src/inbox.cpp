/*
 * Passes commands from other threads to the capture loop: senders queue a command and wake the
 * loop, which takes the whole queue at once. Sending fails until a waker is published. A separate
 * atomic counter holds hotkey presses.
 */
#include "borvix/capture/inbox.hpp"

namespace borvix::capture {

TextResult<void> CaptureInbox::send(CaptureCommand command) {
  if (!published_.load(std::memory_order_acquire)) return fail(kInboxStartingUp);
  std::shared_ptr<LoopWaker> waker;
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
    // Copied so that wake runs without holding the mutex.
    waker = waker_;
  }
  if (!waker->wake()) return fail(kInboxStopped);
  return {};
}

void CaptureInbox::publish_waker(std::shared_ptr<LoopWaker> waker) {
  std::lock_guard lock(mutex_);
  // The first waker stays for good.
  if (waker_ || !waker) return;
  waker_ = std::move(waker);
  published_.store(true, std::memory_order_release);
}

bool CaptureInbox::started() const { return published_.load(std::memory_order_acquire); }

std::vector<CaptureCommand> CaptureInbox::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<CaptureCommand> out;
  out.swap(commands_);
  return out;
}

CaptureInbox& capture_inbox() {
  static CaptureInbox inbox;
  return inbox;
}

TextResult<void> send_to_capture_thread(CaptureCommand command) { return capture_inbox().send(std::move(command)); }

bool HotkeyPressCounter::take_one() {
  std::uint64_t n = presses_.load(std::memory_order_acquire);
  while (n != 0) {
    // A failed exchange reloads n, so the zero check is repeated and the count cannot wrap below
    // zero.
    if (presses_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

HotkeyPressCounter& hotkey_presses() {
  static HotkeyPressCounter counter;
  return counter;
}

}  // namespace borvix::capture
