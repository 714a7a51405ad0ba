#pragma once
// PENDING_ARCHIVE_WRITES: how many background archive writes have started and
// not yet finished. The writer calls `begin()` before it hands a conversation to
// a background task and `end()` when that task is done, whatever its outcome;
// the exit path waits a bounded time for the count to reach zero.
//
//   auto& pending = borvix::app::pending_archive_writes();
//   pending.begin();
//   borvix::runtime().spawn_blocking_at_once([&pending, c = std::move(conv)] {
//     write_it(c);
//     pending.end();
//   });
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "borvix/common/numeric.hpp"

namespace borvix::app {

// How long the exit waits for background archive writes, in all.
inline constexpr std::chrono::milliseconds kExitArchiveWaitLimit{5000};

class PendingArchiveWrites {
 public:
  void begin();
  // Takes one off the count (never below zero) and wakes every waiter.
  void end();
  std::uint64_t count() const;

  // Waits while the count is above zero, at most `limit` from the call in all,
  // however often the condition variable wakes. True when the count reached zero.
  bool wait_until_idle(std::chrono::milliseconds limit, const Clock& clock = system_clock());

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t count_ = 0;
};

PendingArchiveWrites& pending_archive_writes();

}  // namespace borvix::app
