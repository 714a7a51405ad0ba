/*
 * Keeps one process-wide set of app hooks behind a mutex; the setter replaces it whole and the
 * getter returns a copy, so hooks run without the lock.
 */
#include <mutex>

#include "borvix/capture/capture_thread_state.hpp"

namespace borvix::capture {

namespace {
struct HooksSlot {
  std::mutex mutex;
  CaptureAppHooks hooks;
};
HooksSlot& hooks_slot() {
  static HooksSlot slot;
  return slot;
}
}  // namespace

void set_capture_app_hooks(CaptureAppHooks hooks) {
  auto& slot = hooks_slot();
  std::lock_guard lock(slot.mutex);
  slot.hooks = std::move(hooks);
}

CaptureAppHooks capture_app_hooks() {
  auto& slot = hooks_slot();
  std::lock_guard lock(slot.mutex);
  return slot.hooks;
}

}  // namespace borvix::capture
