// The X11 overlay: the GL renderer's windows behind the overlay's window
// interface, with the X input platform and the clipboard on the same connection.
#include "borvix/capture/overlay/x11_overlay.hpp"

#include <algorithm>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "borvix/capture/render/x11_overlay.hpp"
#include "borvix/common/log.hpp"
#include "overlay/overlay.hpp"
#include "x11/overlay_input.hpp"

namespace borvix::capture {

namespace {

// Adapts the renderer to the overlay's window interface and is its sole owner. Windows are looked
// up by display id on each call: an unknown id is an error for uploads and draws, and is ignored
// by show, hide and resize_surface.
class RendererWindows final : public OverlayWindows {
 public:
  explicit RendererWindows(std::unique_ptr<render::OverlayRenderer> renderer) : r_(std::move(renderer)) {}

  // Makes the window set match the list in two passes. The first only creates what is missing; the
  // second cannot fail and puts old and new windows in the list's order. A window is reused when
  // its stored display compares equal to the wanted one. The list must name each display once.
  TextResult<void> sync(const std::vector<DisplayInfo>& displays) override {
    // New windows are built first, so a failure leaves the old set untouched.
    std::vector<render::DisplayWindow> built;
    for (const auto& d : displays) {
      bool kept = std::any_of(r_->windows.begin(), r_->windows.end(),
                              [&](const render::DisplayWindow& w) { return w.display == d; });
      if (kept) continue;
      auto made = r_->create_display_window(d);
      if (!made) return fail("overlay: " + message(made.error()));
      built.push_back(std::move(*made));
    }
    // Both passes apply the same test in the same order, so built lines up with the gaps. For
    // displays A, B, C with only B present, built holds A and C; the second pass takes built[0],
    // the old B, then built[1].
    std::vector<render::DisplayWindow> next;
    std::size_t fresh = 0;
    for (const auto& d : displays) {
      auto old = std::find_if(r_->windows.begin(), r_->windows.end(),
                              [&](const render::DisplayWindow& w) { return w.display == d; });
      if (old != r_->windows.end()) {
        next.push_back(std::move(*old));
        // The moved-from entry must leave the list so that later searches do not look at it.
        r_->windows.erase(old);
      } else {
        next.push_back(std::move(built[fresh++]));
      }
    }
    // Whatever is still in the old list belongs to displays no longer wanted and is destroyed by
    // this assignment.
    r_->windows = std::move(next);
    return {};
  }

  std::vector<DisplayInfo> displays() const override {
    std::vector<DisplayInfo> list;
    for (const auto& w : r_->windows) list.push_back(w.display);
    return list;
  }
  // Empties the renderer's list, so each warning is handed out once. Those from the build are
  // logged and cleared in make_x11_overlay_with and do not appear here.
  std::vector<std::string> take_warnings() override { return std::exchange(r_->warnings, {}); }
  const OverlayFont& font() const override { return r_->font(); }
  void ensure_glyph_atlas(float size_px) override { r_->ensure_glyph_atlas(size_px); }

  // The stride is passed apart from the width because rows may be longer than their visible
  // pixels.
  Result<void, CaptureError> upload_frame(std::uint32_t id, const CapturedFrame& frame) override {
    auto* w = r_->find_window(id);
    if (!w) return tl::make_unexpected(CaptureError::no_such_display(id));
    auto size = frame.pixel_size();
    return r_->upload_frame(*w, frame.pixels, frame.stride, size.width, size.height);
  }

  std::uint32_t max_texture_size() const override { return r_->max_texture_size(); }

  // Replaces the whole held set on each call. With no pictures the placeholder is used and the
  // given size is ignored.
  void set_held_pictures(std::uint32_t width, std::uint32_t height, std::span<const HeldUpload> pictures) override {
    if (pictures.empty()) {
      r_->use_held_placeholder();
      return;
    }
    std::vector<render::HeldPiece> pieces;
    for (const auto& up : pictures) {
      const auto* p = up.picture;
      // The piece only views the picture's pixels, so the pictures must stay alive until
      // use_held_atlas returns.
      pieces.push_back(render::HeldPiece{std::span<const std::uint8_t>(p->pixels), p->width, p->height, up.x, up.y});
    }
    r_->use_held_atlas(width, height, pieces);
  }

  Result<void, CaptureError> draw(std::uint32_t id, const render::OverlayScene& scene,
                                  std::span<const GlyphQuad> glyphs) override {
    auto* w = r_->find_window(id);
    if (!w) return tl::make_unexpected(CaptureError::no_such_display(id));
    // A window without its frozen frame is only cleared; it gets no writes.
    if (w->frozen) {
      r_->write_overlay_uniforms(*w, scene);
      r_->write_text(*w, glyphs);
    }
    auto drawn = r_->draw_overlay(*w);
    if (!drawn) return tl::make_unexpected(drawn.error());
    return {};
  }

  void wait_idle(std::chrono::milliseconds limit) override { r_->wait_for_gpu(limit); }

  void show(std::uint32_t id) override {
    auto* w = r_->find_window(id);
    if (!w) return;
    // Mapping comes before the draw below. A failed draw is only logged, as the window is already
    // up by then.
    w->window->show();
    // X keeps nothing drawn into an unmapped window, so the frame goes up
    // again right behind the map. Until it arrives the window shows what the
    // screen held: it has no background for the server to paint.
    if (auto drawn = r_->draw_overlay(*w); !drawn) logf("overlay: display {}: {}", id, message(drawn.error()));
  }

  void hide(std::uint32_t id) override {
    if (auto* w = r_->find_window(id)) r_->hide_window(*w);
  }

  // Gives 0 when there is no such display or it has no window. X never uses 0 as a window id, and
  // the input platform's calls ignore it.
  std::uint64_t native_window(std::uint32_t id) const override {
    for (const auto& w : r_->windows) {
      if (w.display.id == id && w.window) return w.window->native_id();
    }
    return 0;
  }

  void resize_surface(std::uint32_t id, std::uint32_t width, std::uint32_t height) override {
    auto* w = r_->find_window(id);
    if (!w) return;
    // The size is stored in the window's configuration before it is applied, and it stays there if
    // configuring fails.
    w->surface_config.width = width;
    w->surface_config.height = height;
    std::string why;
    if (!w->window->surface().configure(w->surface_config, why)) logf("overlay: display {}: {}", id, why);
  }

 private:
  std::unique_ptr<render::OverlayRenderer> r_;
};

// The picture copy goes to the panel's clipboard when the app gave one, else
// to this connection's own selection owner.
struct OwnedPictureClipboard final : PictureClipboard {
  // The clipboard cannot be copied, so inner refers to the one inside the platform. The platform
  // must therefore outlive any use of this object.
  explicit OwnedPictureClipboard(x11::X11OverlayPlatform& platform) : inner(platform.clipboard()) {}
  TextResult<void> copy_png_to_clipboard(const std::uint8_t* pixels, std::uint64_t len, std::uint32_t width,
                                         std::uint32_t height) override {
    return inner.copy_png_to_clipboard(pixels, len, width, height);
  }
  x11::X11PictureClipboard inner;
};

}  // namespace

// Builds from the bottom up: backend, renderer, input platform, then the overlay that takes
// ownership of them. The two steps that can fail come first, so an error returns before any input
// state is set up on the connection.
Result<std::unique_ptr<OverlayController>, CaptureError> make_x11_overlay_with(
    _XDisplay* display, CaptureThreadState& state, std::shared_ptr<PictureClipboard> pictures) {
  auto backend = render::make_x11_overlay_backend(display);
  if (!backend) return tl::make_unexpected(backend.error());
  // Windows are made for the displays known now; later changes go through sync.
  auto renderer = render::OverlayRenderer::build(std::move(*backend), state.displays);
  if (!renderer) return tl::make_unexpected(renderer.error());
  for (const auto& warning : (*renderer)->warnings) logf("{}", warning);
  (*renderer)->warnings.clear();
  auto platform = std::make_unique<x11::X11OverlayPlatform>(display);
  // This must come before the platform is moved into the overlay. The move hands over only the
  // pointer, so the reference to its clipboard stays valid.
  if (!pictures) pictures = std::make_shared<OwnedPictureClipboard>(*platform);
  auto windows = std::make_unique<RendererWindows>(std::move(*renderer));
  auto overlay = std::make_unique<Overlay>(state, std::move(windows), std::move(platform), std::move(pictures));
  overlay->set_accent(state.accent[0], state.accent[1], state.accent[2]);
  overlay->set_ui_scale(state.requested_ui_scale);
  return std::unique_ptr<OverlayController>(std::move(overlay));
}

Result<std::unique_ptr<OverlayController>, CaptureError> make_x11_overlay(_XDisplay* display, CaptureThreadState& state) {
  return make_x11_overlay_with(display, state, nullptr);
}

}  // namespace borvix::capture
