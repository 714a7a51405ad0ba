#pragma once
// One display's overlay window on X11 and the EGL surface it presents through.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "render/egl_context.hpp"
#include "render/gpu_resources.hpp"

namespace borvix::capture::render {

// Frames are drawn at 8 bits a channel: straight into the window when its
// config has that many, else into a framebuffer object copied into the
// window's own format (10 bits, 5 and 6) at each present.
class X11OverlaySurface final : public DrawSurface {
 public:
  X11OverlaySurface(const EglContext& egl, Display* display, Window window, bool draws_direct);
  ~X11OverlaySurface() override;
  bool create(std::string& why);

  SurfaceCapabilities capabilities() override;
  bool configure(const SurfaceConfiguration& config, std::string& why) override;
  AcquireStatus acquire() override;
  unsigned framebuffer() const override { return target_.framebuffer.get(); }
  bool present(std::string& why) override;
  // Releases the EGL surface; its window must still exist.
  void destroy();

 private:
  const EglContext& egl_;
  Display* display_;
  Window window_;
  bool draws_direct_;
  EGLSurface surface_ = EGL_NO_SURFACE;
  ColorTarget target_;  // the 8-bit frame, unless drawn direct
  SurfaceConfiguration config_;
  bool configured_ = false;
};

class X11OverlayWindow final : public OverlayWindow {
 public:
  X11OverlayWindow(Display* display, Window window, Colormap colormap);
  ~X11OverlayWindow() override;

  void set_surface(std::unique_ptr<DrawSurface> surface) { surface_ = std::move(surface); }
  DrawSurface& surface() override { return *surface_; }
  void show() override;
  void hide() override;
  bool visible() const override { return visible_; }
  std::uint64_t native_id() const override { return window_; }

 private:
  Display* display_;
  Window window_;
  Colormap colormap_;
  std::unique_ptr<DrawSurface> surface_;
  bool visible_ = false;
};

}  // namespace borvix::capture::render
