#pragma once
// The reply slot of a HidePanel request, shared by the capture thread (which
// waits at most 250 ms) and whoever answers it (the main thread, or the events
// thread when the main thread cannot be reached). Only the first answer
// replaces Pending; once the capture thread gave up the slot reads Abandoned,
// so a late request must not hide the panel.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace borvix::capture {

enum class HideAnswer : std::uint8_t { Pending, Hidden, NotHidden, Abandoned };

class HideReply {
 public:
  // Writes `answer` when the slot is still Pending; wakes every waiter.
  // False when an answer was already there.
  bool answer(HideAnswer answer);

  // Runs `decide` under the slot's lock only while the slot is Pending, and
  // stores what it returns: the main thread hides the panel inside `decide`,
  // so a capture thread that has just given up cannot see a panel vanish
  // afterwards. `decide` must not wait on another thread.
  bool answer_with(const std::function<HideAnswer()>& decide);

  HideAnswer current() const;
  std::uint32_t wakes() const;

  // The capture thread's wait: until answered or `limit` has passed; on time-out
  // the slot becomes Abandoned. Returns the final answer.
  HideAnswer wait(std::chrono::steady_clock::duration limit);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  HideAnswer answer_ = HideAnswer::Pending;
  std::uint32_t wake_ = 0;
};

// The name the app side uses for the same slot.
using HidePanelReply = HideReply;

}  // namespace borvix::capture
