#pragma once
// The capture thread's inbox (CAPTURE_INBOX), its wake-up (CAPTURE_WAKER) and
// the hotkey press counter (HOTKEY_PRESSES). Any thread may send; only the
// capture thread takes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "borvix/capture/command.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture {

// Wakes the capture thread's event loop. False once that loop has ended.
class LoopWaker {
 public:
  virtual ~LoopWaker() = default;
  virtual bool wake() = 0;
};

inline constexpr const char* kInboxStartingUp = "the capture thread is still starting up — try again in a moment";
inline constexpr const char* kInboxStopped = "the capture thread has stopped";

class CaptureInbox {
 public:
  // Queues the command and wakes the loop. Refused before a waker is published
  // (the command is dropped) and after the loop has ended (the command stays
  // queued and is never read).
  TextResult<void> send(CaptureCommand command);
  // Set once; later calls are ignored.
  void publish_waker(std::shared_ptr<LoopWaker> waker);
  bool started() const;
  // The whole list in arrival order, leaving it empty.
  std::vector<CaptureCommand> take_all();

 private:
  mutable std::mutex mutex_;
  std::vector<CaptureCommand> commands_;
  std::shared_ptr<LoopWaker> waker_;  // written once under mutex_, then read without
  std::atomic<bool> published_{false};
};

// The process-wide inbox.
CaptureInbox& capture_inbox();
TextResult<void> send_to_capture_thread(CaptureCommand command);

// HOTKEY_PRESSES: presses counted by the loop, not yet handled.
class HotkeyPressCounter {
 public:
  void count() { presses_.fetch_add(1, std::memory_order_acq_rel); }
  // Takes one press (compare-and-swap); false when none is pending.
  bool take_one();
  std::uint64_t pending() const { return presses_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> presses_{0};
};
HotkeyPressCounter& hotkey_presses();

}  // namespace borvix::capture
