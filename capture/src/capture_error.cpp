/*
 * Builds capture errors and turns them into the text people read. Each factory sets a kind and
 * fills just the fields that kind's message prints, with a few fields shared between kinds under
 * different meanings. The message function then picks its wording by kind, so a factory and its
 * case there must change together. A shared-memory error travels nested inside a capture error and
 * is worded by its own overload. The last function sorts kinds into those worth a second try
 * through XGetImage and those that are not.
 */
#include "borvix/capture/capture_error.hpp"

#include <fmt/format.h>

namespace borvix::capture {

// Only Segment and X11 add the error's own text; for the other kinds it is ignored, so detail
// stored there never reaches the reader.
std::string message(const ShmError& e) {
  switch (e.kind) {
    case ShmErrorKind::Timeout:
      return "XShmGetImage timed out";
    case ShmErrorKind::AccessLost:
      return "the shared-memory image no longer matches the screen; it must be recreated";
    case ShmErrorKind::Unavailable:
      return "the X server does not offer MIT-SHM";
    case ShmErrorKind::Segment:
      return fmt::format("shared memory segment: {}", e.text);
    case ShmErrorKind::X11:
      return fmt::format("X11 error: {}", e.text);
  }
  // A kind without a case ends here; with no default label, compilers that check enum switches can
  // point out the missing one.
  return "unknown shared-memory error";
}

CaptureError CaptureError::simple(CaptureErrorKind k) {
  CaptureError e;
  e.kind = k;
  return e;
}
CaptureError CaptureError::with_text(CaptureErrorKind k, std::string text) {
  CaptureError e = simple(k);
  e.text = std::move(text);
  return e;
}
CaptureError CaptureError::no_such_display(std::uint32_t id) {
  CaptureError e = simple(CaptureErrorKind::NoSuchDisplay);
  e.display = id;
  return e;
}
// Starts from no_such_display to get the id filled in, so the kind must be overwritten; otherwise
// the message would claim the display does not exist.
CaptureError CaptureError::no_frame(std::uint32_t id, std::uint64_t waited_ms, std::uint32_t attempts,
                                    std::uint32_t timeouts, std::uint32_t rebuilds) {
  CaptureError e = no_such_display(id);
  e.kind = CaptureErrorKind::NoFrame;
  e.waited_ms = waited_ms;
  e.attempts = attempts;
  e.timeouts = timeouts;
  e.rebuilds = rebuilds;
  return e;
}
CaptureError CaptureError::size_mismatch(std::uint32_t id, std::uint32_t w, std::uint32_t h, std::uint32_t ew,
                                         std::uint32_t eh) {
  CaptureError e = no_such_display(id);
  e.kind = CaptureErrorKind::SizeMismatch;
  e.width = w;
  e.height = h;
  e.expected_width = ew;
  e.expected_height = eh;
  return e;
}
// The pitch is in bytes but the width in pixels: at four bytes per BGRA8 pixel, a 1920-pixel row
// takes 7680 bytes.
CaptureError CaptureError::row_pitch(std::uint32_t id, std::uint64_t pitch, std::uint32_t width) {
  CaptureError e = no_such_display(id);
  e.kind = CaptureErrorKind::RowPitch;
  e.pitch = pitch;
  e.width = width;
  return e;
}
CaptureError CaptureError::unsupported_format(std::uint32_t id, std::string format) {
  CaptureError e = no_such_display(id);
  e.kind = CaptureErrorKind::UnsupportedFormat;
  e.text = std::move(format);
  return e;
}
// Borrows the size_mismatch fields: width and height hold the crop, expected_width and
// expected_height the frame. A 300x200 crop at 1900,0 on display 2 reads "display 2: crop 1900,0
// 300x200 lies outside the 1920x1080 frame".
CaptureError CaptureError::crop_outside(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t w,
                                        std::uint32_t h, std::uint32_t fw, std::uint32_t fh) {
  CaptureError e = size_mismatch(id, w, h, fw, fh);
  e.kind = CaptureErrorKind::CropOutside;
  e.x = x;
  e.y = y;
  return e;
}
CaptureError CaptureError::short_frame(std::uint32_t id, std::uint64_t length, std::uint32_t rows, std::uint64_t stride,
                                       std::uint64_t needed) {
  CaptureError e = no_such_display(id);
  e.kind = CaptureErrorKind::ShortFrame;
  e.length = length;
  e.rows = rows;
  e.stride = stride;
  e.needed = needed;
  return e;
}
// The inner error is kept whole, so message() can word it after its own prefix: a Timeout becomes
// "MIT-SHM capture: XShmGetImage timed out".
CaptureError CaptureError::from_shm(ShmError shm) {
  CaptureError e = simple(CaptureErrorKind::Shm);
  e.shm = std::move(shm);
  return e;
}
// The combination goes into text, which the message prints; source is carried for callers to read
// and does not appear in the message.
CaptureError CaptureError::hotkey_taken(std::string combination, std::string source) {
  CaptureError e = with_text(CaptureErrorKind::HotkeyTaken, std::move(combination));
  e.source = std::move(source);
  return e;
}

std::string message(const CaptureError& e) {
  using K = CaptureErrorKind;
  switch (e.kind) {
    case K::NoDisplays:
      return "no displays were found";
    case K::NoSuchDisplay:
      return fmt::format("no display with id {}", e.display);
    case K::NoFrame:
      return fmt::format(
          "display {}: no frame within {}ms ({} attempts, {} timeouts, {} access-lost rebuilds) — the desktop is "
          "idle and MIT-SHM had nothing to hand back",
          e.display, e.waited_ms, e.attempts, e.timeouts, e.rebuilds);
    case K::UnsupportedFormat:
      return fmt::format("display {}: shared-memory image format is {}, expected Bgra8 (a screen depth other than 24?)",
                         e.display, e.text);
    case K::SizeMismatch:
      return fmt::format("display {}: buffer is {}x{} but the monitor rect and rotation imply {}x{}", e.display,
                         e.width, e.height, e.expected_width, e.expected_height);
    case K::RowPitch:
      return fmt::format("display {}: row pitch {} is smaller than {} pixels of BGRA8", e.display, e.pitch, e.width);
    case K::CropOutside:
      return fmt::format(
          "display {}: crop {},{} {}x{} lies outside the {}x{} frame — is that rectangle in texture space?", e.display,
          e.x, e.y, e.width, e.height, e.expected_width, e.expected_height);
    case K::ShortFrame:
      return fmt::format("display {}: frame holds {} bytes but {} rows at stride {} need {}", e.display, e.length,
                         e.rows, e.stride, e.needed);
    case K::WorkerNotRunning:
      return "the capture worker thread is not running";
    case K::OverlayWindow:
      return fmt::format("overlay window: {}", e.text);
    case K::OverlaySurface:
      return fmt::format("overlay surface: {}", e.text);
    case K::OverlayDevice:
      return fmt::format("overlay graphics device: {}", e.text);
    case K::OverlayUpload:
      return fmt::format("overlay frame upload: {}", e.text);
    case K::WorkerStart:
      return fmt::format("the capture worker failed to start: {}", e.text);
    case K::HotkeyTaken:
      return fmt::format("hotkey {} could not be registered (already taken by another application?)", e.text);
    case K::NoKeysym:
      return fmt::format("{} cannot be expressed as an X keysym", e.text);
    case K::Shm:
      return fmt::format("MIT-SHM capture: {}", message(e.shm));
    case K::XGetImage:
      return fmt::format("XGetImage: {}", e.text);
    case K::MonitorEnum:
      return fmt::format("monitor enumeration: {}", e.text);
    case K::X11:
      return fmt::format("X11: {}", e.text);
  }
  return "unknown capture error";
}

// True for kinds where a plain read of the same display may still succeed. Everything else takes
// the default, including CropOutside and ShortFrame, so a new kind gets no fallback until it is
// listed here.
bool falls_back_to_xgetimage(const CaptureError& e) {
  using K = CaptureErrorKind;
  switch (e.kind) {
    case K::NoFrame:
    case K::UnsupportedFormat:
    case K::SizeMismatch:
    case K::RowPitch:
    case K::Shm:
    case K::X11:
      return true;
    default:
      return false;
  }
}

}  // namespace borvix::capture
