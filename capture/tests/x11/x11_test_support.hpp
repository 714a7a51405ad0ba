#pragma once
// Helpers for tests against the session's X server: a window showing a known
// pixel pattern, one capture through the worker's road, and running X tools.
#include <gtest/gtest.h>

#include "borvix/capture/worker.hpp"
// Xlib after the project's headers: its macros (None, Bool) clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace borvix::capture::testing {

// The pattern's B, G, R at a point of the window.
inline std::uint8_t pattern_b(int x, int y) { return static_cast<std::uint8_t>(x + y); }
inline std::uint8_t pattern_g(int, int y) { return static_cast<std::uint8_t>(y * 5); }
inline std::uint8_t pattern_r(int x, int) { return static_cast<std::uint8_t>(x * 3); }

// An override-redirect window at (x, y) whose pixels are the pattern, on the
// session's X server or the one named.
class PatternWindow {
 public:
  PatternWindow(int x, int y, int width, int height, const char* display_name = nullptr)
      : x_(x), y_(y), width_(width), height_(height) {
    dpy_ = XOpenDisplay(display_name);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ExposureMask | StructureNotifyMask;
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(dpy_, window_);
    for (;;) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == Expose) break;
    }
    draw();
  }
  ~PatternWindow() {
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }
  void draw() {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * height_);
    for (int py = 0; py < height_; ++py) {
      for (int px = 0; px < width_; ++px) {
        pixels[py * width_ + px] =
            (std::uint32_t(pattern_r(px, py)) << 16) | (std::uint32_t(pattern_g(px, py)) << 8) | pattern_b(px, py);
      }
    }
    XImage* image = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width_, height_, 32, 0);
    XPutImage(dpy_, window_, DefaultGC(dpy_, DefaultScreen(dpy_)), image, 0, 0, 0, 0, width_, height_);
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XSync(dpy_, False);
  }
  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  Display* dpy_;
  Window window_;
  int x_, y_, width_, height_;
};

// Compares a B,G,R,A frame (origin at the display's corner) with the pattern window.
inline std::string pattern_mismatch(const std::uint8_t* frame, std::uint64_t stride, int display_x, int display_y,
                                    const PatternWindow& w) {
  for (int py = 0; py < w.height(); ++py) {
    for (int px = 0; px < w.width(); ++px) {
      const std::uint8_t* p = frame + (w.y() - display_y + py) * stride + 4ull * (w.x() - display_x + px);
      if (p[0] != pattern_b(px, py) || p[1] != pattern_g(px, py) || p[2] != pattern_r(px, py) || p[3] != 0xff) {
        return "pixel " + std::to_string(px) + "," + std::to_string(py) + " differs";
      }
    }
  }
  return {};
}

// One capture through the worker's own road: session, grab, fallback. The
// shared-memory sessions it opened are left in `sessions` when given.
inline CapturedFrame capture_through_worker(CaptureBackend& backend, std::uint32_t display_id,
                                            SessionMap* kept = nullptr) {
  SessionMap own;
  SessionMap& sessions = kept != nullptr ? *kept : own;
  auto [tx, rx] = borvix::make_oneshot<CaptureReply>();
  capture_displays(sessions, CaptureRequest{std::move(tx), {display_id}}, CaptureWorkerTimings{}, backend,
                   borvix::system_clock());
  auto reply = rx.recv();
  if (!reply || !*reply) {
    ADD_FAILURE() << (reply ? message(reply->error()) : "no reply");
    return {};
  }
  if ((*reply)->size() != 1) {
    ADD_FAILURE() << (*reply)->size() << " frames";
    return {};
  }
  return std::move((**reply)[0]);
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace borvix::capture::testing
