/*
 * Shows overlay frames in an X window through an EGL window surface, drawn either straight into
 * the window or into a colour target that present() copies across first. configure() makes the EGL
 * surface when there is none, fits the window and the target to the wanted size, and has to
 * succeed once before acquire() reports anything but Lost. acquire() makes the context current on
 * the surface, which the drawing and present() then rely on. A surface that acquire() finds dead
 * is destroyed there, and the next configure() builds a new one.
 */
#include <fmt/format.h>

#include "x11/overlay_window.hpp"

namespace borvix::capture::render {

X11OverlaySurface::X11OverlaySurface(const EglContext& egl, Display* display, Window window, bool draws_direct)
    : egl_(egl), display_(display), window_(window), draws_direct_(draws_direct) {}

X11OverlaySurface::~X11OverlaySurface() { destroy(); }

bool X11OverlaySurface::create(std::string& why) {
  Window native = window_;
  surface_ = eglCreatePlatformWindowSurface(egl_.display(), egl_.config(), &native, nullptr);
  if (surface_ == EGL_NO_SURFACE) {
    why = fmt::format("no EGL window surface ({})", egl_error_name(eglGetError()));
    return false;
  }
  return true;
}

void X11OverlaySurface::destroy() {
  // The framebuffer belongs to the GL context, so the context has to be current, with no surface
  // needed, while the target is deleted.
  if (target_.framebuffer && egl_.make_current(EGL_NO_SURFACE)) target_ = {};
  if (surface_ == EGL_NO_SURFACE) return;
  // EGL puts off destroying a surface that is still current, so it is let go first.
  if (eglGetCurrentSurface(EGL_DRAW) == surface_) egl_.make_current(EGL_NO_SURFACE);
  eglDestroySurface(egl_.display(), surface_);
  surface_ = EGL_NO_SURFACE;
}

SurfaceCapabilities X11OverlaySurface::capabilities() {
  SurfaceCapabilities caps;
  // Drawn at 8 bits a channel either way, directly or through the copy.
  caps.formats.push_back(SurfaceFormat::Bgra8Unorm);
  // If a query fails its value stays 1, so Fifo is still offered and Immediate is not.
  EGLint min_interval = 1, max_interval = 1;
  eglGetConfigAttrib(egl_.display(), egl_.config(), EGL_MIN_SWAP_INTERVAL, &min_interval);
  eglGetConfigAttrib(egl_.display(), egl_.config(), EGL_MAX_SWAP_INTERVAL, &max_interval);
  if (min_interval == 0) caps.present_modes.push_back(PresentMode::Immediate);
  if (max_interval >= 1) caps.present_modes.push_back(PresentMode::Fifo);
  return caps;
}

bool X11OverlaySurface::configure(const SurfaceConfiguration& config, std::string& why) {
  if (config.width == 0 || config.height == 0) {
    why = "a surface needs a size";
    return false;
  }
  // A lost surface comes back as a new one on the same window.
  if (surface_ == EGL_NO_SURFACE && !create(why)) return false;
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display_, window_, &attrs) &&
      (static_cast<std::uint32_t>(attrs.width) != config.width ||
       static_cast<std::uint32_t>(attrs.height) != config.height)) {
    XResizeWindow(display_, window_, config.width, config.height);
  }
  if (!egl_.make_current(surface_)) {
    why = fmt::format("the surface cannot be drawn to ({})", egl_error_name(eglGetError()));
    return false;
  }
  // The interval applies to the surface that is current, so this has to follow make_current.
  eglSwapInterval(egl_.display(), config.present_mode == PresentMode::Fifo ? 1 : 0);
  // config_ still holds the previous size here, which is how a change is noticed; it may only be
  // overwritten after this test.
  if (!draws_direct_ && (!target_.framebuffer || config.width != config_.width || config.height != config_.height) &&
      !remake_color_target(target_, config.width, config.height, why)) {
    return false;
  }
  config_ = config;
  configured_ = true;
  return true;
}

AcquireStatus X11OverlaySurface::acquire() {
  if (surface_ == EGL_NO_SURFACE || !configured_) return AcquireStatus::Lost;
  if (!egl_.make_current(surface_)) {
    const EGLint e = eglGetError();
    // These errors mean the surface, its window or the context is gone, so the caller has to
    // configure again. Any other error keeps the surface and is reported as Validation.
    if (e == EGL_BAD_NATIVE_WINDOW || e == EGL_BAD_SURFACE || e == EGL_CONTEXT_LOST ||
        e == EGL_BAD_CURRENT_SURFACE) {
      destroy();
      return AcquireStatus::Lost;
    }
    return AcquireStatus::Validation;
  }
  EGLint width = 0, height = 0;
  eglQuerySurface(egl_.display(), surface_, EGL_WIDTH, &width);
  eglQuerySurface(egl_.display(), surface_, EGL_HEIGHT, &height);
  if (static_cast<std::uint32_t>(width) != config_.width || static_cast<std::uint32_t>(height) != config_.height) {
    // The window was resized behind our back; draw at the configured size
    // anyway, the owner fits the window to its display again.
    return AcquireStatus::Suboptimal;
  }
  return AcquireStatus::Acquired;
}

bool X11OverlaySurface::present(std::string& why) {
  if (target_.framebuffer) {
    // The driver narrows or widens each channel to the window's own format.
    const GLint w = static_cast<GLint>(config_.width), h = static_cast<GLint>(config_.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor box also clips blits, so one left on by the drawing would cut the copied frame.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  if (eglSwapBuffers(egl_.display(), surface_) != EGL_TRUE) {
    why = egl_error_name(eglGetError());
    return false;
  }
  return true;
}

}  // namespace borvix::capture::render
