#pragma once
// Starting the capture thread ("borvix-overlay") and the one-time hand-off of
// the app's settings to it (CAPTURE_HANDOFF).
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "borvix/capture/outcome.hpp"
#include "borvix/common/channel.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture {

// The capture thread's initial settings, sent once by the app's setup.
struct CaptureThreadSettings {
  std::string hotkey;                   // BORVIX_HOTKEY, else the "hotkey" file, else "win+shift+q"
  std::optional<std::string> fallback;  // "ctrl+shift+space" when neither gave a hotkey
  std::array<float, 3> accent{0.13f, 0.79f, 0.94f};
  float ui_scale = 1.1f;  // UI scale percent / 100 × 1.1
  bool captures_allowed = false;
  bool capture_now = false;
  bool number_copies = false;
};
using CaptureThreadConfig = CaptureThreadSettings;

// The app's ends of the two channels, waiting for setup to take them.
struct CaptureHandoff {
  Sender<CaptureThreadSettings> settings;
  OutcomeReceiver outcomes;
};

// Takes both ends out of CAPTURE_HANDOFF (nullopt when empty).
std::optional<CaptureHandoff> take_capture_handoff();

// The thread's body: runs the event loop with the settings receiver and the
// outcome sender; it ends when the loop ends.
using CaptureThreadBody = std::function<void(Receiver<CaptureThreadSettings>, OutcomeSender)>;

// Starts a thread named "borvix-overlay" running `body`, unless CAPTURE_HANDOFF
// already holds a hand-off (then succeeds at once). On a failure to create the
// thread the hand-off stays empty, so a later call tries again.
TextResult<void> start_capture_thread_with(CaptureThreadBody body);

// The real capture thread on its own X connection (defined in the X11 backend,
// borvix_capture_x11): what the app calls early at launch and again in setup.
TextResult<void> start_capture_thread();

}  // namespace borvix::capture
