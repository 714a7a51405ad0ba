#pragma once
// The one EGL display, config and OpenGL 3.3 core context the overlay draws
// with, on the X11 platform for windows or the surfaceless one offscreen. The
// display is let go when its last context goes, which ends the driver's
// threads (a software rasteriser runs one per core).
#include <functional>
#include <string>

#include "render/gl.hpp"

namespace borvix::capture::render {

class EglContext {
 public:
  EglContext() = default;
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;
  ~EglContext();

  // Ranks a config: below zero it is unusable, higher is better; EGL's own
  // order breaks ties.
  using ConfigRank = std::function<int(EGLDisplay, EGLConfig)>;
  struct ConfigWish {
    bool window_surfaces = false;  // a config that can back X windows
    EGLint min_channel_bits = 8;   // of red, green and blue
    ConfigRank rank;
  };

  // platform: EGL_PLATFORM_X11_KHR with the Xlib display, or
  // EGL_PLATFORM_SURFACELESS_MESA with EGL_DEFAULT_DISPLAY. False with `why`
  // on failure.
  bool open(EGLenum platform, void* native_display, const ConfigWish& wish, std::string& why);
  bool make_current(EGLSurface surface) const;

  EGLDisplay display() const { return display_; }
  EGLConfig config() const { return config_; }
  EGLContext context() const { return context_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool holds_display_ = false;  // counted among the display's users
};

// "EGL_BAD_ALLOC" and the like, for error texts.
std::string egl_error_name(EGLint code);

}  // namespace borvix::capture::render
