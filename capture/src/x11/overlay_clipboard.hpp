#pragma once
// The prompt's clipboard on the capture thread's own X connection: an
// unmapped window that owns CLIPBOARD for text the prompt copies or cuts (and
// for copied pictures as image/png), and that reads the clipboard for pastes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace borvix::capture::x11 {

class OverlayClipboard {
 public:
  explicit OverlayClipboard(Display* display,
                            std::chrono::milliseconds read_limit = std::chrono::milliseconds(300));
  ~OverlayClipboard();
  OverlayClipboard(const OverlayClipboard&) = delete;
  OverlayClipboard& operator=(const OverlayClipboard&) = delete;

  // Offers the text as the clipboard; false for an empty text or when the
  // ownership did not take.
  bool set_text(const std::string& text);
  // Offers a PNG file as the clipboard's picture.
  bool set_png(std::vector<std::uint8_t> png);
  // The clipboard's text as UTF-8 (the owner asked for UTF8_STRING, else
  // STRING), cut at its first NUL; none when there is none or the owner does
  // not answer in time.
  std::optional<std::string> get_text();

  // Answers requests for what this window owns. True when the event was the clipboard's.
  bool handle_event(const XEvent& event);
  Window window() const { return window_; }

 private:
  bool take_ownership();
  std::optional<std::string> convert(Atom target);

  Display* dpy_;
  std::chrono::milliseconds read_limit_;
  Window window_ = 0;
  Atom clipboard_, targets_, utf8_, string_, text_, text_plain_, png_, property_, incr_;
  std::optional<std::string> text_owned_;
  std::optional<std::vector<std::uint8_t>> png_owned_;
};

}  // namespace borvix::capture::x11
