#pragma once
// The capture side's one error type: displays, shared-memory capture and its
// XGetImage fallback, cropping, the overlay's windows and GL device, the
// capture worker and the global hotkey. One message per variant, no full stop.
#include <cstdint>
#include <string>

namespace borvix::capture {

// Errors of the MIT-SHM layer (creating a shared image, grabbing into it).
enum class ShmErrorKind : std::uint8_t {
  Timeout,      // "XShmGetImage timed out"
  AccessLost,   // the image no longer matches the screen (mode change); recreate it
  Unavailable,  // the X server offers no MIT-SHM
  Segment,      // the shared segment could not be made or attached; text says why
  X11,          // an X request failed; text says which
};
struct ShmError {
  ShmErrorKind kind = ShmErrorKind::X11;
  std::string text;
};
std::string message(const ShmError& e);

enum class CaptureErrorKind : std::uint8_t {
  NoDisplays,         // "no displays were found"
  NoSuchDisplay,      // display
  NoFrame,            // display, waited_ms, attempts, timeouts, rebuilds
  UnsupportedFormat,  // display, text (format name)
  SizeMismatch,       // display, width, height (buffer), expected_width, expected_height
  RowPitch,           // display, pitch, width
  CropOutside,        // display, x, y, width, height, expected_width/height (frame size)
  ShortFrame,         // display, length, rows, stride, needed
  WorkerNotRunning,   //
  OverlayWindow,      // text
  OverlaySurface,     // text
  OverlayDevice,      // text
  OverlayUpload,      // text
  WorkerStart,        // text
  HotkeyTaken,        // text (combination); source carries the X error
  NoKeysym,           // text (key name)
  Shm,                // shm
  XGetImage,          // text
  MonitorEnum,        // text
  X11,                // text
};

struct CaptureError {
  CaptureErrorKind kind = CaptureErrorKind::NoDisplays;
  std::uint32_t display = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  std::uint32_t expected_width = 0, expected_height = 0;
  std::uint64_t waited_ms = 0;
  std::uint32_t attempts = 0, timeouts = 0, rebuilds = 0;
  std::uint64_t pitch = 0, length = 0, stride = 0, needed = 0;
  std::uint32_t rows = 0;
  std::string text;
  std::string source;  // HotkeyTaken: why the X server refused; not part of the message
  ShmError shm;

  static CaptureError simple(CaptureErrorKind k);
  static CaptureError with_text(CaptureErrorKind k, std::string text);
  static CaptureError no_such_display(std::uint32_t id);
  static CaptureError no_frame(std::uint32_t id, std::uint64_t waited_ms, std::uint32_t attempts,
                               std::uint32_t timeouts, std::uint32_t rebuilds);
  static CaptureError size_mismatch(std::uint32_t id, std::uint32_t w, std::uint32_t h, std::uint32_t ew,
                                    std::uint32_t eh);
  static CaptureError row_pitch(std::uint32_t id, std::uint64_t pitch, std::uint32_t width);
  static CaptureError unsupported_format(std::uint32_t id, std::string format);
  static CaptureError crop_outside(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                                   std::uint32_t fw, std::uint32_t fh);
  static CaptureError short_frame(std::uint32_t id, std::uint64_t length, std::uint32_t rows, std::uint64_t stride,
                                  std::uint64_t needed);
  static CaptureError from_shm(ShmError e);
  static CaptureError hotkey_taken(std::string combination, std::string source);
};

std::string message(const CaptureError& e);

// The variants after which a display is captured again through XGetImage.
bool falls_back_to_xgetimage(const CaptureError& e);

}  // namespace borvix::capture
