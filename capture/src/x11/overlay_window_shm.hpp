#pragma once
// Presenting an overlay window through MIT-SHM: the frame is drawn into a
// framebuffer object, read back into a shared-memory image and put on the
// window. Mesa's EGL window surfaces on software GL send every swap through
// the X socket, several times slower for a full-screen frame than a shared
// memory put. The framebuffer holds B,G,R,A at 8 bits a channel whatever the
// window's visual; a visual of another layout (30-bit, 16-bit) gets each
// pixel converted into its own format on the way.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "render/egl_context.hpp"
#include "render/gpu_resources.hpp"
#include "x11/xcb_pixels.hpp"

namespace borvix::capture::render {

class X11ShmSurface final : public DrawSurface {
 public:
  // `visual` is the window's.
  X11ShmSurface(const EglContext& egl, Display* display, Window window, const XVisualInfo& visual);
  ~X11ShmSurface() override;

  SurfaceCapabilities capabilities() override;
  bool configure(const SurfaceConfiguration& config, std::string& why) override;
  AcquireStatus acquire() override;
  unsigned framebuffer() const override { return target_.framebuffer.get(); }
  bool swaps_red_blue() const override { return true; }
  std::uint64_t contents_generation() const override { return generation_; }
  void set_damage(const std::optional<PixelBox>& damage) override { damage_ = damage; }
  bool present(std::string& why) override;
  void release();

 private:
  // Reads the damaged box of the framebuffer into the shared image, top row first.
  bool read_back(const PixelBox& box, std::string& why);

  const EglContext& egl_;
  Display* display_;
  Window window_;
  int depth_;
  Visual* visual_;
  x11::PixelFormat format_;                   // the shared image's, once configured
  std::unique_ptr<x11::PixelWriter> writer_;  // unless the image is B,G,R,X already
  GC gc_ = nullptr;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  std::vector<std::uint8_t> row_swap_;  // one row, for turning the read-back rows over
  std::vector<std::uint8_t> read_;      // rows as read, when they are converted
  ColorTarget target_;
  SurfaceConfiguration config_;
  std::uint64_t generation_ = 0;
  std::optional<PixelBox> damage_;
};

// Whether the connection can put shared-memory images.
bool x11_shm_available(Display* display);

}  // namespace borvix::capture::render
