/*
 * Changes the panel's window state and keeps the flags, the taskbar entry and the pages in line
 * with it. Parking and unparking exchange PANEL_PARKED first, so a repeated call returns at once,
 * and sync_panel_taskbar then reads the new value. set_always_on_top likewise stores PANEL_FLOATS
 * before it syncs. Dismissing the panel closes the live conversation, while reporting a failure
 * archives it.
 */
#include "app/panel/panel_parking.hpp"

#include "app/ask/conversation.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/core/settings_store.hpp"
#include "app/panel/panel_flags.hpp"
#include "app/panel/panel_glide.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

void emit_parked(shell::AppHandle& app, bool parked) { (void)app.emit("borvix://parked", parked); }

void park_panel(shell::AppHandle& app, shell::Window& panel) {
  if (PANEL_PARKED.exchange(true)) return;
  // No pending size step may land on a minimised window.
  cancel_glide();
  emit_parked(app, true);
  // Comes before minimising, so that the entry the user restores the panel from has been requested
  // by then.
  sync_panel_taskbar(panel);
  (void)panel.minimize();
}

void unpark_panel(shell::AppHandle& app, shell::Window& panel) {
  if (!PANEL_PARKED.exchange(false)) return;
  (void)panel.unminimize();
  // Runs after restoring: a floating panel gives up its taskbar entry here, which it still needed
  // while minimised.
  sync_panel_taskbar(panel);
  emit_parked(app, false);
}

void sync_panel_taskbar(shell::Window& panel) {
  const bool parked = PANEL_PARKED.load();
  const bool wanted = parked || !PANEL_FLOATS.load();
  if (wanted == PANEL_HAS_TASKBAR_ENTRY.load()) return;
  // A hidden or minimised panel that merely stopped floating gets its entry when next in view.
  if (wanted && !parked && (!panel.is_visible() || panel.is_minimized())) return;
  PANEL_HAS_TASKBAR_ENTRY = wanted;
  (void)panel.set_skip_taskbar(!wanted);
}

bool set_always_on_top(shell::AppHandle& app, bool on) {
  bool in_force = on;
  if (auto saved = write_switch_setting("always-on-top", on, "no config directory to save the panel setting in");
      !saved) {
    logf("could not save the panel setting: {}", saved.error());
    // When saving fails the answer is the stored value, yet PANEL_FLOATS and the window below
    // still follow the requested one.
    in_force = read_switch("always-on-top");
  }
  PANEL_FLOATS = on;
  if (auto* panel = app.get_window(kPanelLabel)) {
    if (!panel->set_always_on_top(on))
      log_line("could not change whether the panel floats: the window manager refused the request");
    sync_panel_taskbar(*panel);
  }
  return in_force;
}

void set_panel_capture_exclusion(shell::Window& panel, bool exclude) {
  (void)panel;
  if (exclude)
    log_line("could not change the panel's capture exclusion: X11 cannot keep a window out of screen captures");
  // Letting the panel be captured is what X11 always does.
  PANEL_EXCLUDED = false;
}

void dismiss_panel(shell::AppHandle& app, shell::Window& window) {
  (void)window.hide();
  (void)app.emit("borvix://dismissed", nullptr);
  // The results of hiding and emitting are ignored, so the conversation is closed even when either
  // reports a failure.
  close_live_conversation(app);
}

void report_failure_to_panel(shell::AppHandle& app, std::string message) {
  archive_live_conversation(app);
  (void)post_show_panel_failure(app, std::move(message));
}

}  // namespace borvix::app
