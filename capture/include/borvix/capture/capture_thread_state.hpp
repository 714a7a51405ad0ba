#pragma once
// The capture thread's own state, owned by its loop and lent to the overlay.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "borvix/capture/capture_thread.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/hotkey_registration.hpp"
#include "borvix/capture/overlay_controller.hpp"
#include "borvix/capture/worker.hpp"

namespace borvix::capture {

struct CaptureWorkerHandle {
  Sender<CaptureRequest> requests;  // dropping it ends the worker
  StartupReport startup_report;
  CaptureWorkerTimings timings;
};

struct CaptureThreadState {
  OutcomeSender outcomes;
  std::optional<Receiver<CaptureThreadSettings>> settings_receiver;
  std::optional<CaptureWorkerHandle> worker;
  HotkeyState hotkey;
  std::optional<std::string> fallback_hotkey;
  std::vector<DisplayInfo> displays;
  std::unique_ptr<OverlayController> overlay;  // absent until the first start built it
  std::optional<std::string> startup_failure;
  std::array<float, 3> accent{0.13f, 0.79f, 0.94f};
  float requested_ui_scale = 1.1f;
  bool captures_allowed = false;
  bool capture_now_pending = false;
  bool number_copies = false;
  bool panel_hidden = false;  // the panel was taken off the screen for this freeze

  // Sends RestorePanel when the panel was hidden for this freeze (once).
  void restore_panel_if_hidden() {
    if (!panel_hidden) return;
    panel_hidden = false;
    send_outcome(outcomes, out::RestorePanel{});
  }
};

// What the app tells the capture thread through process-wide hooks, set once
// at start-up before captures begin.
struct CaptureAppHooks {
  std::function<int()> current_tier;     // 0 Fast, 1 Balanced, 2 Best
  std::function<bool()> panel_excluded;  // the panel is invisible to capture (never on X11)
};
void set_capture_app_hooks(CaptureAppHooks hooks);
CaptureAppHooks capture_app_hooks();  // a copy

}  // namespace borvix::capture
