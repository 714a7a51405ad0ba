#pragma once
// Presenting an overlay window through MIT-SHM: the frame is drawn into a
// framebuffer object, read back into a shared-memory image and put on the
// window. Mesa's EGL window surfaces on software GL send every swap through
// the X socket, several times slower for a full-screen frame than a shared
// memory put.
#include <string>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "render/egl_context.hpp"
#include "render/gl_objects.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace borvix::capture::render {

class X11ShmSurface final : public DrawSurface {
 public:
  X11ShmSurface(const EglContext& egl, Display* display, Window window, int depth, Visual* visual);
  ~X11ShmSurface() override;

  SurfaceCapabilities capabilities() override;
  bool configure(const SurfaceConfiguration& config, std::string& why) override;
  AcquireStatus acquire() override;
  unsigned framebuffer() const override { return framebuffer_.get(); }
  bool swaps_red_blue() const override { return true; }
  std::uint64_t contents_generation() const override { return generation_; }
  void set_damage(const std::optional<PixelBox>& damage) override { damage_ = damage; }
  bool present(std::string& why) override;
  void release();

 private:
  const EglContext& egl_;
  Display* display_;
  Window window_;
  int depth_;
  Visual* visual_;
  GC gc_ = nullptr;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  std::vector<std::uint8_t> row_swap_;  // one row, for turning the read-back rows over
  GlRenderbuffer renderbuffer_;
  GlFramebuffer framebuffer_;
  SurfaceConfiguration config_;
  std::uint64_t generation_ = 0;
  std::optional<PixelBox> damage_;
};

// Whether the connection can put shared-memory images.
bool x11_shm_available(Display* display);

}  // namespace borvix::capture::render
