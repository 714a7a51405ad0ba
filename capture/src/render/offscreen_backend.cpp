// Overlay "windows" that are framebuffer objects on a surfaceless EGL
// context: the same renderer and draw path as on screen, with no display.
#include <fmt/format.h>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "render/egl_context.hpp"
#include "render/gpu_resources.hpp"
#include "render/gl_objects.hpp"

namespace borvix::capture::render {
namespace {

class OffscreenSurface final : public DrawSurface {
 public:
  SurfaceCapabilities capabilities() override {
    return {{SurfaceFormat::Bgra8Unorm}, {PresentMode::Immediate, PresentMode::Fifo}};
  }
  // Nothing is touched until the size has passed the zero check and the new target is complete. On
  // failure the surface therefore keeps its former target, size and generation, which still match
  // each other.
  bool configure(const SurfaceConfiguration& config, std::string& why) override {
    if (config.width == 0 || config.height == 0) {
      why = "a surface needs a size";
      return false;
    }
    if (!remake_color_target(target_, config.width, config.height, why)) return false;
    width_ = config.width;
    height_ = config.height;
    // The new renderbuffer holds none of the earlier drawing. A fresh generation no longer equals
    // a frame's drawn_generation, so draw_overlay paints the whole window.
    generation_ = next_surface_generation();
    return true;
  }
  std::uint64_t contents_generation() const override { return generation_; }
  // Lost until the first successful configure, because target_ starts without a framebuffer.
  AcquireStatus acquire() override { return target_.framebuffer ? AcquireStatus::Acquired : AcquireStatus::Lost; }
  unsigned framebuffer() const override { return target_.framebuffer.get(); }
  // There is nothing to swap: the pixels stay in the renderbuffer, where read_offscreen_pixels
  // finds them.
  bool present(std::string&) override { return true; }

  std::uint32_t width_ = 0, height_ = 0;
  std::uint64_t generation_ = 0;
  ColorTarget target_;
};

class OffscreenWindow final : public OverlayWindow {
 public:
  DrawSurface& surface() override { return surface_; }
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  // Offscreen windows share the id 0, so a lookup by native id 0 finds the first one in the list.
  std::uint64_t native_id() const override { return 0; }

  OffscreenSurface surface_;
  bool visible_ = false;
};

class OffscreenBackend final : public OverlayBackend {
 public:
  bool open(std::string& why) { return context_.open(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, {}, why); }
  bool make_current() override { return context_.make_current(EGL_NO_SURFACE); }
  Result<std::unique_ptr<OverlayWindow>, CaptureError> create_window(const DisplayInfo&) override {
    return std::unique_ptr<OverlayWindow>(std::make_unique<OffscreenWindow>());
  }

 private:
  // The windows' renderbuffers belong to this context, so windows have to be destroyed before the
  // backend.
  EglContext context_;
};

}  // namespace

Result<std::unique_ptr<OverlayBackend>, CaptureError> make_offscreen_backend() {
  auto backend = std::make_unique<OffscreenBackend>();
  std::string why;
  if (!backend->open(why)) {
    return tl::make_unexpected(
        CaptureError::with_text(CaptureErrorKind::OverlayDevice, "no usable graphics adapter: " + why));
  }
  return std::unique_ptr<OverlayBackend>(std::move(backend));
}

// Returns RGBA rows without padding, top row first, or nothing for a window of another backend or
// one never configured. The context must already be current, as it is not made so here.
std::vector<std::uint8_t> read_offscreen_pixels(OverlayWindow& window) {
  auto* w = dynamic_cast<OffscreenWindow*>(&window);
  if (w == nullptr || !w->surface_.target_.framebuffer) return {};
  const std::uint32_t width = w->surface_.width_, height = w->surface_.height_;
  // The first factor is widened so that the byte count is not computed in 32 bits.
  std::vector<std::uint8_t> bottom_up(static_cast<std::size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, w->surface_.target_.framebuffer.get());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
               bottom_up.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL rows run bottom to top; callers think of the window top-down.
  std::vector<std::uint8_t> top_down(bottom_up.size());
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    // With a height of 3, output row 0 comes from GL row 2 and output row 2 from GL row 0.
    std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row), row,
                top_down.begin() + static_cast<std::ptrdiff_t>(y * row));
  }
  return top_down;
}

}  // namespace borvix::capture::render
