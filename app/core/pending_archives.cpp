/*
 * One process-wide counter under a mutex: begin, end and count each take the lock, and
 * wait_until_idle gives it up only while it sleeps, so end() can get in and wake it.
 */
#include "app/core/pending_archives.hpp"

namespace borvix::app {

void PendingArchiveWrites::begin() {
  std::lock_guard lock(mutex_);
  ++count_;
}

void PendingArchiveWrites::end() {
  {
    std::lock_guard lock(mutex_);
    if (count_ > 0) --count_;
  }
  cv_.notify_all();
}

std::uint64_t PendingArchiveWrites::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool PendingArchiveWrites::wait_until_idle(std::chrono::milliseconds limit, const Clock& clock) {
  std::unique_lock lock(mutex_);
  const auto start = clock.now();
  while (count_ > 0) {
    const auto elapsed = clock.now() - start;
    if (elapsed > limit) return false;
    // The remainder is measured from the first start, so an early wake never
    // extends the total wait.
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(limit - elapsed);
    // With a 5000 ms limit and exactly 5000 ms elapsed the remainder is 0; sleeping 1 ms instead
    // of 0 keeps the loop from spinning until elapsed passes the limit.
    if (remaining <= std::chrono::milliseconds::zero()) remaining = std::chrono::milliseconds(1);
    cv_.wait_for(lock, remaining);
  }
  return true;
}

PendingArchiveWrites& pending_archive_writes() {
  static PendingArchiveWrites writes;
  return writes;
}

}  // namespace borvix::app
