#pragma once
// Window events of the overlay windows in portable form, and the platform
// services the overlay's event handling needs besides the windows: turning
// native events into these, input grabs, the mouse cursor, the prompt's
// plain-text clipboard and the picture clipboard.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "borvix/capture/overlay/overlay_state.hpp"
#include "borvix/common/result.hpp"

union _XEvent;

namespace borvix::capture {

// Physical key positions, named by the key at that position on a US layout.
enum class OverlayKey : std::uint8_t {
  Unknown,
  Enter,
  NumpadEnter,
  Escape,
  Space,
  Backspace,
  Delete,
  Home,
  End,
  Left,
  Right,
  Up,
  Down,
  Digit1,
  Digit2,
  A,
  C,
  L,
  P,
  V,
  X,
  Y,
  Z,
  Other,  // a known key the overlay has no row for (it may still type text)
};

namespace ev {
struct Resized {
  std::uint32_t width = 0, height = 0;
};
struct Focused {
  bool focused = false;
};
struct Modifiers {
  bool shift = false, ctrl = false;
};
struct Key {
  OverlayKey key = OverlayKey::Unknown;
  bool pressed = true;
  std::string text;  // what the key types under the keyboard layout, UTF-8
};
struct PointerMoved {
  double x = 0, y = 0;
};
struct Button {
  int button = 1;  // 1 left, 2 middle, 3 right
  bool pressed = true;
};
struct RedrawRequested {};
struct CloseRequested {};
}  // namespace ev

using WindowEventKind = std::variant<ev::Resized, ev::Focused, ev::Modifiers, ev::Key, ev::PointerMoved, ev::Button,
                                     ev::RedrawRequested, ev::CloseRequested>;

struct OverlayWindowEvent {
  std::uint64_t window = 0;  // native window id
  WindowEventKind kind;
};

class OverlayPlatform {
 public:
  virtual ~OverlayPlatform() = default;
  // A native event for an overlay window, as zero or more portable events.
  // Events that are not the overlay's (or that the platform consumed itself,
  // such as clipboard requests) give none.
  virtual std::vector<OverlayWindowEvent> translate(const _XEvent& event) = 0;
  // Keyboard and pointer grabs while an overlay is shown.
  virtual void grab_input(std::uint64_t window) = 0;
  virtual void release_input() = 0;
  virtual void set_cursor(std::uint64_t window, PointerShape shape) = 0;
  // Asks for a RedrawRequested event of the window at the next turn of the loop.
  virtual void request_redraw(std::uint64_t window) = 0;
  // The clipboard's text made fit for the prompt, or none.
  virtual std::optional<std::string> clipboard_get_text() = 0;
  // Offers the text as the clipboard; false when that failed (empty text included).
  virtual bool clipboard_set_text(const std::string& text) = 0;
};

// The picture copy (Ctrl+C outside the prompt, the Copy button): the panel's
// native side puts a BGRA picture on the clipboard as PNG and BMP.
class PictureClipboard {
 public:
  virtual ~PictureClipboard() = default;
  // Nothing, or why the copy failed ("that capture has no pixels to copy", ...).
  virtual TextResult<void> copy_png_to_clipboard(const std::uint8_t* pixels, std::uint64_t len, std::uint32_t width,
                                                 std::uint32_t height) = 0;
};

}  // namespace borvix::capture
