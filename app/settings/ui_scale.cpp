/*
 * Keeps the UI scale in step across its file, the process-wide percent, the windows and the
 * capture overlay. `apply_ui_scale` is the path for a change, and a nudge works out its target and
 * goes through it too. The file is written first, and the in-memory value and the listeners follow
 * once that has succeeded.
 */
#include "app/settings/ui_scale.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include "app/core/core_hooks.hpp"
#include "app/settings/settings_values.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

namespace {
// Atomic, so a reader on another thread sees a whole value without a lock.
std::atomic<std::uint8_t> g_percent{100};
}  // namespace

std::uint8_t ui_scale_percent() { return g_percent.load(std::memory_order_acquire); }
void store_ui_scale_percent(std::uint8_t percent) { g_percent.store(percent, std::memory_order_release); }

// The web views and the overlay share this formula so that their text scales together: 100 percent
// gives 1.1 and 150 gives 1.65.
double ui_zoom(std::uint8_t percent) { return static_cast<double>(percent) / 100.0 * 1.1; }
float overlay_ui_factor(std::uint8_t percent) { return static_cast<float>(ui_zoom(percent)); }

// From a stored 100, 2 steps give 120, while -10 steps give 0, which is raised to 50.
std::uint8_t nudge_target(std::uint8_t stored, std::int32_t steps) {
  if (steps == 0) return 100;
  using Limits = std::numeric_limits<std::int32_t>;
  // Saturating steps x 10 + stored; the 64-bit intermediate cannot overflow.
  const std::int64_t moved = std::clamp<std::int64_t>(static_cast<std::int64_t>(steps) * kUiScaleStep + stored,
                                                      Limits::min(), Limits::max());
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(moved, kMinUiScale, kMaxUiScale));
}

SettingsResult<std::uint8_t> apply_ui_scale(shell::AppHandle& app, std::uint8_t percent) {
  const std::uint8_t p = clamp_ui_scale(percent);
  if (auto saved = save_number_value("ui-scale", p, "UI scale"); !saved) return tl::unexpected(saved.error());
  // Stored before the resize hook and the event, so code they run that asks for `ui_scale_percent`
  // gets the new percent.
  store_ui_scale_percent(p);
  if (auto resize = core_hooks().resize_windows_to_scale) resize(app, p);
  // The overlay takes the finished factor, not the percent. If the message can't be sent, the new
  // scale still stands.
  if (auto sent = capture::send_to_capture_thread(capture::cmd::SetUiScale{overlay_ui_factor(p)}); !sent)
    logf("could not scale the overlay: {}", sent.error());
  (void)app.emit("borvix://ui-scale", p);
  return p;
}

// Starts from the file, not the in-memory percent, so the step builds on the last saved scale.
SettingsResult<std::uint8_t> nudge_ui_scale(shell::AppHandle& app, std::int32_t steps) {
  return apply_ui_scale(app, nudge_target(load_ui_scale(), steps));
}

}  // namespace borvix::app
