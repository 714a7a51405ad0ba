#pragma once
// The overlay's platform on X11: window events in portable form, keyboard and
// pointer grabs while an overlay is shown, cursors, redraw requests and the
// prompt's clipboard, all on the capture thread's own connection.
#include <map>
#include <memory>

// The portable headers come before Xlib, whose macros (None, Bool) would clash.
#include "borvix/capture/overlay/overlay_input.hpp"
#include "x11/overlay_keys.hpp"

#include <X11/Xlib.h>

#include "x11/overlay_clipboard.hpp"

namespace borvix::capture::x11 {

class X11OverlayPlatform final : public OverlayPlatform {
 public:
  explicit X11OverlayPlatform(Display* display);
  ~X11OverlayPlatform() override;

  std::vector<OverlayWindowEvent> translate(const _XEvent& event) override;
  void grab_input(std::uint64_t window) override;
  void release_input() override;
  void set_cursor(std::uint64_t window, PointerShape shape) override;
  void request_redraw(std::uint64_t window) override;
  std::optional<std::string> clipboard_get_text() override;
  bool clipboard_set_text(const std::string& text) override;

  OverlayClipboard& clipboard() { return clipboard_; }

 private:
  // A click (not a wheel turn) that lies outside the window it was reported to.
  bool press_outside(const XButtonEvent& press) const;

  Display* dpy_;
  OverlayKeyboard keyboard_;
  OverlayClipboard clipboard_;
  Atom redraw_atom_;
  int xkb_event_base_ = -1;
  std::map<PointerShape, Cursor> cursors_;
  std::map<std::uint64_t, std::pair<int, int>> sizes_;
  bool shift_ = false, ctrl_ = false;
  unsigned super_mask_;  // the modifier bit that holds Super
  std::optional<Window> grabbed_;
};

// The same clipboard window serves copied pictures as image/png.
class X11PictureClipboard final : public PictureClipboard {
 public:
  explicit X11PictureClipboard(OverlayClipboard& clipboard) : clipboard_(clipboard) {}
  TextResult<void> copy_png_to_clipboard(const std::uint8_t* pixels, std::uint64_t len, std::uint32_t width,
                                         std::uint32_t height) override;

 private:
  OverlayClipboard& clipboard_;
};

}  // namespace borvix::capture::x11
