#pragma once
// Registering the global hotkey and changing it with a fall-back to the
// previous combination; every outcome is reported as HotkeyBound or
// HotkeyReport. Runs on the capture thread only.
#include <memory>
#include <optional>
#include <string>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/hotkey_spec.hpp"
#include "borvix/capture/outcome.hpp"

namespace borvix::capture {

// The platform's grab of one combination (X11: XGrabKey on the root window).
class HotkeyGrabber {
 public:
  virtual ~HotkeyGrabber() = default;
  // Grabs the combination: NoKeysym or HotkeyTaken on failure, with nothing left grabbed.
  virtual Result<void, CaptureError> grab(const HotkeySpec& spec) = 0;
  // Releases whatever is grabbed; failures are ignored.
  virtual void release() = 0;
};

struct HotkeyState {
  HotkeyGrabber* grabber = nullptr;  // owned by the capture thread
  bool registered = false;           // HotkeyRegistrations present
  std::string hotkey_text;           // the hotkey text in force ("win+shift+q")
  bool suspended = false;

  // SuspendHotkey.
  void suspend();
};

inline constexpr const char* kHotkeyTakenWin =
    "The desktop keeps most Windows-key shortcuts for itself, and adding more modifiers does not release them. "
    "Try a combination without the Windows key.";
inline constexpr const char* kHotkeyTakenOther = "another application is already using that combination";

bool register_hotkey_with_fallback(HotkeyState& state, const HotkeySpec& next,
                                   const std::optional<HotkeySpec>& previous, const OutcomeSender& outcomes);
void apply_hotkey_spec(HotkeyState& state, const std::string& text, const OutcomeSender& outcomes);
// The first registration at start-up: the configured text, then the fallback.
void register_initial_hotkey(HotkeyState& state, const std::string& text, const std::optional<std::string>& fallback,
                             const OutcomeSender& outcomes);

}  // namespace borvix::capture
