/*
 * Keeps one process-wide set of hooks behind a mutex; readers take a copy, so a hook runs after
 * the lock is released.
 */
#include "app/core/core_hooks.hpp"

#include <mutex>

namespace borvix::app {

namespace {
std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
CoreHooks& hooks_slot() {
  static CoreHooks h;
  return h;
}
}  // namespace

void set_core_hooks(CoreHooks hooks) {
  std::lock_guard lock(hooks_mutex());
  hooks_slot() = std::move(hooks);
}

CoreHooks core_hooks() {
  std::lock_guard lock(hooks_mutex());
  return hooks_slot();
}

}  // namespace borvix::app
