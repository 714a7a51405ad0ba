#pragma once
// The overlay's GPU renderer on the capture thread: one GL context shared by
// every display's overlay window, the backdrop and text programs, the glyph
// atlas, and each window's frozen frame. Draws happen on demand only.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "borvix/capture/capture_error.hpp"
#include "borvix/capture/display.hpp"
#include "borvix/capture/render/glyph_atlas.hpp"
#include "borvix/capture/render/overlay_scene.hpp"
#include "borvix/capture/render/surface.hpp"
#include "borvix/capture/render/text_uniforms.hpp"
#include "borvix/capture/render/uniforms.hpp"
#include "borvix/common/result.hpp"

namespace borvix::capture::render {

struct DrawTiming {
  std::chrono::nanoseconds submit{0};   // acquire, encode and submit
  std::chrono::nanoseconds present{0};  // the present call
};

// One display's window as the renderer drives it.
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  virtual DrawSurface& surface() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  virtual std::uint64_t native_id() const = 0;  // the X window; 0 offscreen
};

// Makes windows and owns the GL context they share: X11 windows through EGL,
// or offscreen framebuffers for tests and benchmarks.
class OverlayBackend {
 public:
  virtual ~OverlayBackend() = default;
  // Makes the shared context current without a draw target.
  virtual bool make_current() = 0;
  virtual Result<std::unique_ptr<OverlayWindow>, CaptureError> create_window(const DisplayInfo& display) = 0;
};

struct FrozenFrame;  // the frame texture, its uniform buffer and rotation code
struct GpuResources;

// One held picture to place into the held atlas: packed BGRA rows, width x 4 bytes each.
struct HeldPiece {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  std::uint32_t x = 0, y = 0;  // its cell's top-left in the atlas
};

// One display's window as the renderer keeps it: the window, its surface
// configuration, its frozen frame and what the text buffer last held for it.
// What the user does on it (regions, prompt, hover, redraw requests) is the
// selection overlay's, in its own per-display record.
struct DisplayWindow {
  DisplayInfo display;
  std::unique_ptr<OverlayWindow> window;
  SurfaceConfiguration surface_config;
  std::unique_ptr<FrozenFrame> frozen;  // absent while nothing is frozen here
  // The last frame's texture and buffer, rewritten by the next capture: a
  // deleted texture lingers in the driver's bound state, so making one per
  // capture would keep two or three frames' worth alive.
  std::unique_ptr<FrozenFrame> kept;
  std::uint32_t glyph_count = 0;  // glyph quads in the text buffer for this window

  DisplayWindow();
  DisplayWindow(DisplayWindow&&) noexcept;
  DisplayWindow& operator=(DisplayWindow&&) noexcept;
  ~DisplayWindow();
};

class OverlayRenderer {
 public:
  // Builds the renderer and one warmed-up hidden window per display, in list
  // order; nothing partial remains on failure.
  static Result<std::unique_ptr<OverlayRenderer>, CaptureError> build(std::unique_ptr<OverlayBackend> backend,
                                                                       std::vector<DisplayInfo> displays);
  ~OverlayRenderer();
  OverlayRenderer(const OverlayRenderer&) = delete;
  OverlayRenderer& operator=(const OverlayRenderer&) = delete;

  // A new hidden window for a display: created, checked against the texture
  // limit, configured and warmed up (a warm-up warning goes to `warnings`).
  Result<DisplayWindow, CaptureError> create_display_window(const DisplayInfo& display);

  // Hides the window, releasing its frozen frame. Never fails.
  void hide_window(DisplayWindow& window);

  // Makes the display's frozen-frame texture when absent, then uploads a
  // captured frame: B,G,R,X rows of `stride` bytes, `width` x `height` being
  // the texture size (the display's, sides swapped for quarter turns).
  Result<void, CaptureError> upload_frame(DisplayWindow& overlay, std::span<const std::uint8_t> pixels,
                                          std::uint64_t stride, std::uint32_t width, std::uint32_t height);
  // Makes an empty (black) frozen frame for the overlay, replacing any it
  // held. `cleared` false leaves the texels undefined, for a caller that is
  // about to write every one of them.
  void create_frame_bind_group(DisplayWindow& overlay, bool cleared = true);
  // Drops the overlay's frozen frame, keeping its texture and buffer for the next.
  void release_frame(DisplayWindow& overlay);

  // Packs and writes the window's backdrop uniforms; needs a frozen frame.
  void write_overlay_uniforms(DisplayWindow& overlay, const OverlayScene& scene);
  // Writes the frame's glyph quads into the shared text buffer and stores the
  // count in the window; call right before draw_overlay.
  void write_text(DisplayWindow& overlay, std::span<const GlyphQuad> quads);

  Result<DrawTiming, CaptureError> draw_overlay(DisplayWindow& overlay);
  std::optional<std::string> warm_up_overlay(DisplayWindow& overlay);
  // X discards what is drawn into an unmapped window, so a frame shown while
  // hidden is drawn again when its window maps or is exposed. Answers whether
  // the window is one of ours holding a frame, which was then drawn.
  Result<bool, CaptureError> redraw_exposed(std::uint64_t native_id);
  // Waits for submitted GPU work, at most `limit`.
  void wait_for_gpu(std::chrono::milliseconds limit);

  // Rebuilds the glyph atlas when the size moves by 0.5 px or more.
  void ensure_glyph_atlas(float size_px);
  const OverlayFont& font() const { return font_; }

  // Held regions: the 1x1 opaque black placeholder, or an atlas of pieces.
  // Where each piece lies, and the atlas's size, reach the backdrop through
  // the scene's uniforms.
  void use_held_placeholder();
  void use_held_atlas(std::uint32_t width, std::uint32_t height, std::span<const HeldPiece> pieces);

  DisplayWindow* find_window(std::uint32_t display_id);
  DisplayWindow* find_native_window(std::uint64_t native_id);
  std::uint32_t max_texture_size() const { return max_texture_size_; }
  OverlayBackend& backend() { return *backend_; }

  std::vector<DisplayWindow> windows;  // one per display, in display-list order
  std::vector<std::string> warnings;

 private:
  OverlayRenderer();
  // Checks a new window against the texture limit, configures and warms it up.
  Result<DisplayWindow, CaptureError> set_up_window(const DisplayInfo& display, std::unique_ptr<OverlayWindow> window);
  void upload_atlas(GlyphAtlasImage image);

  std::unique_ptr<OverlayBackend> backend_;
  std::unique_ptr<GpuResources> gpu_;
  OverlayFont font_;
  std::uint32_t max_texture_size_ = 0;
};

// Offscreen backend: a surfaceless EGL context whose windows are framebuffers.
Result<std::unique_ptr<OverlayBackend>, CaptureError> make_offscreen_backend();
// The window's last presented image, top row first, as R,G,B,A bytes.
std::vector<std::uint8_t> read_offscreen_pixels(OverlayWindow& window);

}  // namespace borvix::capture::render
