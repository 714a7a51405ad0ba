/*
 * Keeps one optional release behind a mutex and one atomic flag, both created on first use and
 * shared by the whole process; a reader gets a copy of the release made under the lock.
 */
#include "app/update/pending_update.hpp"

#include <mutex>

namespace borvix::app {

namespace {
struct PendingUpdateSlot {
  std::mutex mutex;
  std::optional<UpdateRelease> release;
};
PendingUpdateSlot& slot() {
  static PendingUpdateSlot s;
  return s;
}
}  // namespace

std::optional<UpdateRelease> pending_update() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.release;
}

void set_pending_update(std::optional<UpdateRelease> release) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.release = std::move(release);
}

std::atomic<bool>& installing_update() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace borvix::app
