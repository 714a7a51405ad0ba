#pragma once
// The overlay windows and their renderer, as the selection overlay drives
// them: one borderless window per display with its GL surface, the frozen-frame
// texture, the held-pictures texture, the glyph atlas and drawing. The render
// backend implements it; the overlay's logic is tested against a fake.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/frame.hpp"
#include "borvix/capture/overlay/glyphs.hpp"
#include "borvix/capture/render/overlay_scene.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture {

// One held picture for the held-pictures texture, with where it goes.
struct HeldUpload {
  const RegionPicture* picture = nullptr;
  std::uint32_t x = 0, y = 0;  // cell origin in texels
};

class OverlayWindows {
 public:
  virtual ~OverlayWindows() = default;

  // Brings the windows in step with `displays`: windows whose display record is
  // unchanged are kept, new ones are created hidden, configured and warmed up,
  // the rest dropped. On failure ("overlay: ..." text) the previous windows stay.
  // The caller hides the shown window first.
  virtual TextResult<void> sync(const std::vector<DisplayInfo>& displays) = 0;
  // The displays as last synced, in window order.
  virtual std::vector<DisplayInfo> displays() const = 0;
  // Warnings of the device and of the windows made since the last call, for
  // the owner to report.
  virtual std::vector<std::string> take_warnings() { return {}; }

  // The glyph atlas in force; rebuilt only when the size moves by 0.5 px or more.
  virtual const OverlayFont& font() const = 0;
  virtual void ensure_glyph_atlas(float size_px) = 0;

  // Creates the display's frozen-frame texture if needed and uploads `frame`
  // (its rows at its stride). OverlayUpload errors as the texts say.
  virtual Result<void, CaptureError> upload_frame(std::uint32_t display_id, const CapturedFrame& frame) = 0;
  // The largest texture side the device takes; the held-pictures texture is
  // shrunk to fit it.
  virtual std::uint32_t max_texture_size() const = 0;
  // Replaces the held-pictures texture: `width` x `height` texels with the
  // pictures at their cells, `count` held in all; an empty list binds the 1x1
  // black placeholder.
  virtual void set_held_pictures(std::uint32_t width, std::uint32_t height, std::span<const HeldUpload> pictures) = 0;

  // Writes the scene's uniforms and the glyph quads, then draws and presents.
  virtual Result<void, CaptureError> draw(std::uint32_t display_id, const render::OverlayScene& scene,
                                          std::span<const GlyphQuad> glyphs) = 0;
  // Waits for submitted GPU work, at most `limit`.
  virtual void wait_idle(std::chrono::milliseconds limit) = 0;

  // Maps the window at its display's origin and size, raises and focuses it.
  virtual void show(std::uint32_t display_id) = 0;
  // Unmaps the window and releases its frozen-frame texture.
  virtual void hide(std::uint32_t display_id) = 0;
  // The native window (an X window id) of the display's overlay; 0 when none.
  virtual std::uint64_t native_window(std::uint32_t display_id) const = 0;
  // The window took a new size: the surface is configured again.
  virtual void resize_surface(std::uint32_t display_id, std::uint32_t width, std::uint32_t height) = 0;
};

}  // namespace borvix::capture
