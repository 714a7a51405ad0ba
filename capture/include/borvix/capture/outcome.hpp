#pragma once
// Messages from the capture thread to the events thread, on an unbounded
// channel that never blocks the capture thread.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "borvix/capture/hide_reply.hpp"
#include "borvix/capture/submission.hpp"
#include "borvix/common/channel.hpp"

namespace borvix::capture {

namespace out {
struct Submitted {
  std::unique_ptr<CaptureSubmission> submission;
};
struct CaptureRefused {};
struct Dismissed {};
struct OverlayFailed {
  std::string text;
};
struct CopyFailed {
  std::string text;  // why copying to the clipboard failed
};
struct HidePanel {
  std::shared_ptr<HideReply> reply;
};
struct RestorePanel {};
struct HotkeyBound {
  std::string spec;
  std::string trigger;
};
struct HotkeyReport {
  std::string attempted;
  std::string refusal;
  std::optional<std::string> still_bound;
};
}  // namespace out

using OverlayOutcome =
    std::variant<out::Submitted, out::CaptureRefused, out::Dismissed, out::OverlayFailed, out::CopyFailed,
                 out::HidePanel, out::RestorePanel, out::HotkeyBound, out::HotkeyReport>;

using OutcomeSender = Sender<OverlayOutcome>;
using OutcomeReceiver = Receiver<OverlayOutcome>;

// A send whose receiver is gone drops the outcome silently.
inline void send_outcome(const OutcomeSender& to, OverlayOutcome outcome) { (void)to.send(std::move(outcome)); }

}  // namespace borvix::capture
