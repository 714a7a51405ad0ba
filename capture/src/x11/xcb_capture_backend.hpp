#pragma once
// The capture worker's backend: its own X connection, one MIT-SHM segment per
// display, plain GetImage as the fallback.
#include <xcb/xcb.h>

#include <memory>

#include "borvix/capture/worker.hpp"
#include "x11/xcb_pixels.hpp"

namespace borvix::capture::x11 {

class XcbCaptureBackend final : public CaptureBackend {
 public:
  // Connects to $DISPLAY (or `display_name`).
  static Result<std::unique_ptr<XcbCaptureBackend>, CaptureError> connect(const char* display_name = nullptr);
  ~XcbCaptureBackend() override;

  Result<std::vector<CaptureDisplay>, CaptureError> enumerate_displays() override;
  Result<std::unique_ptr<ScreenGrabber>, ShmError> open_grabber(const CaptureDisplay& display) override;
  Result<GrabbedImage, CaptureError> fallback_grab(const DisplayInfo& display, std::uint64_t monitor) override;

  xcb_connection_t* connection() const { return conn_; }

 private:
  XcbCaptureBackend(xcb_connection_t* conn, xcb_screen_t* screen);
  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  PixelFormat format_;
  bool shm_checked_ = false;
  bool shm_available_ = false;
};

}  // namespace borvix::capture::x11
