#pragma once
// The one EGL display, config and OpenGL 3.3 core context the overlay draws
// with, on the X11 platform for windows or the surfaceless one offscreen.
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

  // platform: EGL_PLATFORM_X11_KHR with the Xlib display, or
  // EGL_PLATFORM_SURFACELESS_MESA with EGL_DEFAULT_DISPLAY. window_surfaces
  // asks for a config that can back X windows. False with `why` on failure.
  // `prefer` picks among the matching configs, EGL's order breaking ties.
  bool open(EGLenum platform, void* native_display, bool window_surfaces, std::string& why,
            const std::function<bool(EGLDisplay, EGLConfig)>& prefer = {});
  bool make_current(EGLSurface surface) const;

  EGLDisplay display() const { return display_; }
  EGLConfig config() const { return config_; }
  EGLContext context() const { return context_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// "EGL_BAD_ALLOC" and the like, for error texts.
std::string egl_error_name(EGLint code);

}  // namespace borvix::capture::render
