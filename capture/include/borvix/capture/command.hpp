#pragma once
// Messages to the capture thread, taken from its inbox in arrival order.
#include <string>
#include <variant>

namespace borvix::capture {

namespace cmd {
struct SuspendHotkey {};
struct ResumeHotkey {};
struct SetHotkey {
  std::string spec;
};
struct SetAccent {
  float red = 0, green = 0, blue = 0;  // 0..1
};
struct SetUiScale {
  float factor = 1.1f;  // UI scale percent / 100 × 1.1; the overlay clamps it
};
struct SetCaptureAllowed {
  bool allowed = false;
};
struct SetNumberCopies {
  bool on = false;
};
struct CaptureNow {};
}  // namespace cmd

using CaptureCommand = std::variant<cmd::SuspendHotkey, cmd::ResumeHotkey, cmd::SetHotkey, cmd::SetAccent,
                                    cmd::SetUiScale, cmd::SetCaptureAllowed, cmd::SetNumberCopies, cmd::CaptureNow>;

}  // namespace borvix::capture
