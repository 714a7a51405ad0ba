#pragma once
// The seam between the capture thread and the overlay (selection, prompt,
// windows, renderer). The capture thread owns the event loop, the inbox, the
// hotkey, the worker and the capture itself; it hands the overlay frozen
// frames, every X event that is not the hotkey, and a call each time the loop
// is about to wait. The overlay implements this interface.
#include <cstdint>
#include <optional>
#include <vector>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/frame.hpp"
#include "borvix/common/result.hpp"

union _XEvent;  // Xlib's XEvent, kept out of portable code

namespace borvix::capture {

// Xlib defines None as a macro; keep this header includable after Xlib's.
#ifdef None
#pragma push_macro("None")
#undef None
#define BORVIX_RESTORE_NONE_MACRO
#endif
// The held regions' state when a frame is shown.
enum class HeldState : std::uint8_t {
  None = 0,       // nothing held
  Changed = 1,    // held over a desktop that changed (or no fingerprint)
  Unchanged = 2,  // held over the same desktop
};
#ifdef BORVIX_RESTORE_NONE_MACRO
#pragma pop_macro("None")
#undef BORVIX_RESTORE_NONE_MACRO
#endif

class OverlayController {
 public:
  virtual ~OverlayController() = default;

  // True while a frozen frame is on screen (a hotkey press then does nothing).
  virtual bool is_shown() const = 0;

  // Brings the overlay windows in step with `displays` (reusing windows that
  // still match). A failure text leaves the previous windows in use.
  virtual TextResult<void> sync_windows(const std::vector<DisplayInfo>& displays) = 0;

  virtual bool has_held_regions() const = 0;
  virtual std::optional<std::uint64_t> held_fingerprint() const = 0;

  // Shows `frame` full-screen on its display with the tier (true: Best) and
  // the held regions in `held`. On success the frame is the frozen frame; on
  // failure the overlay drops its held regions and their fingerprint.
  virtual Result<void, CaptureError> show_frame(CapturedFrame frame, bool best, HeldState held) = 0;

  virtual void set_accent(float red, float green, float blue) = 0;
  // The requested factor; the overlay clamps it to 0.55..2.2.
  virtual void set_ui_scale(float factor) = 0;

  // Every X event the loop reads that is not a hotkey press.
  virtual void handle_x_event(const _XEvent& event) = 0;
  // The loop has handled what it had and is about to wait: draw what needs it.
  virtual void about_to_wait() = 0;
};

}  // namespace borvix::capture
