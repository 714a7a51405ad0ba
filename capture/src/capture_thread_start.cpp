/*
 * Starts the overlay's worker thread and parks the caller-side channel ends in one process-wide
 * slot. The start function creates two channels, moves one end of each into a detached thread and
 * stores the opposite ends; the take function later hands those out once. One mutex guards the
 * slot throughout both.
 */
#include <mutex>
#include <system_error>
#include <thread>

#include "borvix/capture/capture_thread.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::capture {

namespace {
struct HandoffSlot {
  std::mutex mutex;
  std::optional<CaptureHandoff> handoff;
  bool started = false;
};
HandoffSlot& handoff_slot() {
  static HandoffSlot slot;
  return slot;
}
}  // namespace

std::optional<CaptureHandoff> take_capture_handoff() {
  auto& slot = handoff_slot();
  std::lock_guard lock(slot.mutex);
  std::optional<CaptureHandoff> out = std::move(slot.handoff);
  // A moved-from optional still holds a value, so without the reset a second caller would get an
  // empty shell instead of nullopt.
  slot.handoff.reset();
  return out;
}

TextResult<void> start_capture_thread_with(CaptureThreadBody body) {
  auto& slot = handoff_slot();
  std::lock_guard lock(slot.mutex);
  // Started once per process: the hand-off stays in its slot until setup takes it.
  if (slot.handoff || slot.started) return {};
  auto [settings_tx, settings_rx] = make_channel<CaptureThreadSettings>();
  auto [outcome_tx, outcome_rx] = make_channel<OverlayOutcome>();
  try {
    std::thread thread([body = std::move(body), rx = std::move(settings_rx), tx = std::move(outcome_tx)]() mutable {
      set_thread_name("borvix-overlay");
      body(std::move(rx), std::move(tx));
    });
    thread.detach();
  } catch (const std::system_error& e) {
    // The slot is untouched here, so a later call can try again.
    return fail(e.what());
  }
  slot.handoff = CaptureHandoff{std::move(settings_tx), std::move(outcome_rx)};
  slot.started = true;
  return {};
}

}  // namespace borvix::capture
