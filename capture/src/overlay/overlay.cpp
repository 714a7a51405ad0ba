// The overlay's life on the capture thread: windows kept in step with the
// displays, showing a frozen frame, routing window events and drawing the
// windows that need it when the loop is about to wait.
#include "overlay/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "borvix/capture/render/glyph_atlas.hpp"
#include "borvix/common/log.hpp"
#include "overlay/selection_model.hpp"

namespace borvix::capture {

namespace {

OverlayView fresh_view(const DisplayInfo& d, float ui_scale) {
  OverlayView v;
  v.selection = make_selection(d.width, d.height, d.scale, ui_scale);
  return v;
}

}  // namespace

Overlay::Overlay(CaptureThreadState& state, std::unique_ptr<OverlayWindows> windows,
                 std::unique_ptr<OverlayPlatform> platform, std::shared_ptr<PictureClipboard> pictures,
                 const Clock& clock)
    : state_(state),
      windows_(std::move(windows)),
      platform_(std::move(platform)),
      pictures_(std::move(pictures)),
      clock_(clock) {
  for (const auto& d : windows_->displays()) overlays_.push_back(DisplayOverlay{d, fresh_view(d, ui_scale_)});
}

Overlay::~Overlay() = default;

// The pointer goes into overlays_, so it must not be kept across sync_windows, which rebuilds that
// vector.
DisplayOverlay* Overlay::overlay_for(std::uint32_t display_id) {
  for (auto& o : overlays_) {
    if (o.display.id == display_id) return &o;
  }
  return nullptr;
}

std::uint64_t Overlay::window_of(const DisplayOverlay& o) const { return windows_->native_window(o.display.id); }

FrameParams Overlay::frame_params() const { return FrameParams{dim_, accent_, loupe_opacity_}; }

std::optional<PromptLayout> Overlay::layout(const DisplayOverlay& o) const {
  return layout_prompt_box(o.view, windows_->font());
}

// Uses held_atlas_ as show_frame last left it, so later redraws of the same freeze keep reading
// the held pictures from the same places.
ComposedFrame Overlay::compose(const DisplayOverlay& o) const {
  return compose_overlay_frame(o.view, windows_->font(), held_atlas_, frame_params());
}

TextResult<void> Overlay::sync_windows(const std::vector<DisplayInfo>& displays) {
  // Refused before anything is touched: an empty list leaves a shown overlay up and the views as
  // they were.
  if (displays.empty()) return fail("overlay: " + message(CaptureError::simple(CaptureErrorKind::NoDisplays)));
  hide_overlay();
  auto synced = windows_->sync(displays);
  // A new window whose warm-up did not present makes its first capture slow:
  // said once, as at the first start; a failed sync keeps none of its windows.
  auto warnings = windows_->take_warnings();
  if (!synced) return synced;
  for (const auto& warning : warnings) logf("{}", warning);
  std::vector<DisplayOverlay> next;
  for (const auto& d : windows_->displays()) {
    // The whole DisplayInfo must match, not just the id, so a display whose description changed
    // gets a fresh view while an unchanged one keeps its state. The matched entry is moved out and
    // erased, and the new order follows the windows' own list.
    auto same = std::find_if(overlays_.begin(), overlays_.end(), [&](const DisplayOverlay& o) { return o.display == d; });
    if (same != overlays_.end()) {
      next.push_back(std::move(*same));
      overlays_.erase(same);
    } else {
      next.push_back(DisplayOverlay{d, fresh_view(d, ui_scale_)});
    }
  }
  overlays_ = std::move(next);
  return {};
}

// Prepares the textures, checks the frame against the display, rebuilds the selection, draws, and
// only then shows the window and takes the input. Every failure return drops the held regions with
// their fingerprint, and shown_ and frozen_ are set only after the draw has succeeded.
Result<void, CaptureError> Overlay::show_frame(CapturedFrame frame, bool best, HeldState held) {
  const std::uint32_t id = frame.display.id;
  auto drop_held = [&] {
    held_regions_.clear();
    held_fingerprint_.reset();
  };

  // Glyph atlas at the size this display asks for.
  if (const DisplayOverlay* shown = overlay_for(id)) {
    windows_->ensure_glyph_atlas(render::atlas_size_for(shown->display.scale, ui_scale_));
  }

  // Held pixels: drawn from their own texture only over a changed desktop.
  held_atlas_ = HeldAtlasInfo{};
  std::vector<HeldUpload> uploads;
  // An unchanged desktop already has the same pixels in the new frame, so held pictures are
  // uploaded only for a changed one.
  if (held == HeldState::Changed && !held_regions_.empty()) {
    std::vector<const RegionPicture*> pics;
    for (const auto& h : held_regions_) pics.push_back(&h.picture);
    auto lay = layout_held_atlas(pics);
    // Past the device's texture limit every picture is shrunk by one scale,
    // which the backdrop applies as it reads them, rather than drawn black.
    std::vector<RegionPicture> shrunk;
    // Zero stands for pictures at full size; a shrunk set stores its factor here for the backdrop.
    // The vector above is declared outside the branch because pics and uploads point into it until
    // set_held_pictures has run.
    float scale = 0;
    const std::uint32_t limit = windows_->max_texture_size();
    if (const std::uint32_t side = std::max(lay.width, lay.height); limit > 0 && side > limit) {
      // With a limit of 8192 and a layout 10240 wide, the scale is 0.8: two columns of 5120 become
      // two of 4096, which fit exactly.
      scale = static_cast<float>(static_cast<double>(limit) / side);
      shrunk = shrink_held_pictures(pics, scale);
      for (std::size_t i = 0; i < pics.size(); ++i) pics[i] = &shrunk[i];
      lay = layout_held_atlas(pics);
    }
    held_atlas_.atlas = render::Vec4{static_cast<float>(lay.width), static_cast<float>(lay.height), scale, 0};
    for (std::size_t i = 0; i < lay.cells.size(); ++i) {
      const auto* p = pics[i];
      // An unusable picture keeps an all-zero source but still counts below, so later pictures
      // stay at the index of their held region.
      if (!held_picture_usable(*p)) continue;
      uploads.push_back(HeldUpload{p, lay.cells[i][0], lay.cells[i][1]});
      held_atlas_.sources[i] = render::Vec4{static_cast<float>(lay.cells[i][0]), static_cast<float>(lay.cells[i][1]),
                                            static_cast<float>(p->width), static_cast<float>(p->height)};
    }
    held_atlas_.count = lay.cells.size();
    windows_->set_held_pictures(lay.width, lay.height, uploads);
  } else {
    // Replaces the pictures of an earlier freeze with an empty 1x1 atlas.
    windows_->set_held_pictures(1, 1, {});
  }

  // A fade cut short by the previous freeze is finished at once, so the new frame starts at the
  // chosen loupe state.
  loupe_opacity_ = loupe_target_;
  loupe_fade_start_.reset();
  // A hold leaves this set to ignore its own focus loss; clearing it lets a focus loss dismiss the
  // new frame.
  closing_ = false;

  DisplayOverlay* o = overlay_for(id);
  if (!o) {
    drop_held();
    return tl::make_unexpected(CaptureError::no_such_display(id));
  }
  const auto tex = frame_pixel_size(o->display);
  const auto got = frame.pixel_size();
  if (got != tex) {
    drop_held();
    return tl::make_unexpected(CaptureError::with_text(
        CaptureErrorKind::OverlayUpload,
        fmt::format("display {}: frame is {}x{} but the overlay texture is {}x{}", id, got.width, got.height, tex.width,
                    tex.height)));
  }
  fit_selection_to_bounds(o->view.selection, o->display.width, o->display.height);
  if (frame.stride > std::numeric_limits<std::uint32_t>::max()) {
    drop_held();
    return tl::make_unexpected(
        CaptureError::with_text(CaptureErrorKind::OverlayUpload, fmt::format("stride {} does not fit in u32", frame.stride)));
  }
  // For example, 1080 rows at stride 7680 need 7680 * 1080 = 8294400 bytes; a longer buffer is
  // accepted.
  const std::uint64_t needed = frame.stride * tex.height;
  if (frame.pixels.size() < needed) {
    drop_held();
    return tl::make_unexpected(CaptureError::with_text(
        CaptureErrorKind::OverlayUpload, fmt::format("frame is {} bytes but {}x{} at stride {} needs {}",
                                                     frame.pixels.size(), tex.width, tex.height, frame.stride, needed)));
  }
  if (auto up = windows_->upload_frame(id, frame); !up) {
    drop_held();
    return up;
  }

  // A fresh selection, with held regions seeded back in.
  auto& v = o->view;
  // The reset has to come before seeding, which fills in regions and focus on top of it.
  reset_selection(v.selection);
  if (held != HeldState::None && !held_regions_.empty()) {
    std::vector<IRect> rects;
    for (const auto& h : held_regions_) rects.push_back(h.rect);
    seed_held_regions(v.selection, rects);
    // The rectangles stay but lose their held marks, since the new frame itself has their pixels.
    if (held == HeldState::Unchanged) {
      v.selection.held = 0;
      v.selection.held_slots.clear();
    }
  }
  reset_prompt(v.prompt);
  v.selection.ui_scale = std::clamp(ui_scale_, 0.55f, 2.2f);
  v.tier_hover = TierHover{};
  v.tier = best ? Tier::Best : Tier::Fast;
  v.tier_menu_open = false;
  v.prompt_dragging = false;

  auto composed = compose(*o);
  // Drawn while still hidden, so that the window does not first appear with old contents; the wait
  // below gives the renderer up to 50 ms to finish.
  if (auto drawn = windows_->draw(id, composed.scene, composed.glyphs); !drawn) {
    drop_held();
    return drawn;
  }
  windows_->wait_idle(std::chrono::milliseconds(50));
  windows_->show(id);
  platform_->grab_input(window_of(*o));
  // The frame is moved last, because the upload and the checks above still read it.
  shown_ = id;
  frozen_ = std::move(frame);
  return {};
}

// Takes the window and the input grab away but leaves frozen_ and the held regions alone, because
// send, copy and hold hide first and crop afterwards. Calling it with nothing shown does nothing.
void Overlay::hide_overlay() {
  if (!shown_) return;
  auto id = *shown_;
  shown_.reset();
  platform_->release_input();
  windows_->hide(id);
  if (auto* o = overlay_for(id)) {
    o->view.copy_hovered = false;
    o->view.needs_redraw = false;
  }
}

void Overlay::set_accent(float red, float green, float blue) { accent_ = {red, green, blue}; }

void Overlay::set_ui_scale(float factor) {
  ui_scale_ = std::clamp(factor, 0.55f, 2.2f);
  // Comparisons with NaN are false, so clamp lets it through; it is replaced here before any view
  // or the glyph atlas sees it.
  if (std::isnan(factor)) ui_scale_ = 1.0f;
  for (auto& o : overlays_) o.view.selection.ui_scale = ui_scale_;
  const double display_scale = overlays_.empty() ? 1.0 : overlays_.front().display.scale;
  windows_->ensure_glyph_atlas(render::atlas_size_for(display_scale, ui_scale_));
}

void Overlay::handle_x_event(const _XEvent& event) {
  for (const auto& e : platform_->translate(event)) handle_window_event(e);
}

// Moves the opacity by the time since the last step as a share of LOUPE_FADE: 30 ms of 120 ms is
// 0.25, so 0 becomes 0.25 on the way to 1. When the step covers the remaining gap, the opacity
// lands exactly on the target and the fade ends; otherwise the start time moves to now so no time
// is counted twice.
void Overlay::advance_loupe_fade() {
  if (!loupe_fade_start_) return;
  auto now = clock_.now();
  double step = std::chrono::duration<double>(now - *loupe_fade_start_).count() / LOUPE_FADE.count();
  double gap = std::fabs(static_cast<double>(loupe_target_) - loupe_opacity_);
  if (step >= gap) {
    loupe_opacity_ = loupe_target_;
    loupe_fade_start_.reset();
  } else {
    loupe_opacity_ += static_cast<float>(loupe_target_ > loupe_opacity_ ? step : -step);
    loupe_fade_start_ = now;
  }
}

// Only the target flips, so a toggle in mid-fade turns back from the current opacity without a
// jump.
void Overlay::toggle_loupe() {
  loupe_target_ = loupe_target_ > 0.5f ? 0.0f : 1.0f;
  loupe_fade_start_ = clock_.now();
}

void Overlay::on_resized(DisplayOverlay& o, const ev::Resized& r) {
  // A zero-sized resize is ignored, keeping the surface and selection at their last real size.
  if (r.width == 0 || r.height == 0) return;
  windows_->resize_surface(o.display.id, r.width, r.height);
  fit_selection_to_bounds(o.view.selection, r.width, r.height);
  o.view.needs_redraw = true;
}

void Overlay::handle_window_event(const OverlayWindowEvent& e) {
  DisplayOverlay* o = nullptr;
  for (auto& candidate : overlays_) {
    if (window_of(candidate) == e.window) {
      o = &candidate;
      break;
    }
  }
  // Events for a window that belongs to no current display are dropped.
  if (!o) return;
  OverlayAction action = OverlayAction::None;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ev::Resized>) {
          on_resized(*o, k);
        } else if constexpr (std::is_same_v<K, ev::Focused>) {
          // Losing the focus dismisses, except while a hold is hiding the overlay.
          if (!k.focused && !closing_) {
            hide_overlay();
            dismiss_overlay();
          }
        } else if constexpr (std::is_same_v<K, ev::Modifiers>) {
          shift_ = k.shift;
          ctrl_ = k.ctrl;
        } else if constexpr (std::is_same_v<K, ev::Key>) {
          action = on_key(*o, k);
        } else if constexpr (std::is_same_v<K, ev::PointerMoved>) {
          action = on_pointer_moved(*o, k);
        } else if constexpr (std::is_same_v<K, ev::Button>) {
          action = on_button(*o, k);
        } else if constexpr (std::is_same_v<K, ev::RedrawRequested>) {
          // A redraw request drives the fade: it advances the opacity and marks the view, and
          // about_to_wait draws it and asks for the next one while the fade runs.
          advance_loupe_fade();
          o->view.needs_redraw = true;
        }
        // A close request never closes an overlay window.
      },
      e.kind);
  carry_out(*o, action);
}

void Overlay::carry_out(DisplayOverlay& o, OverlayAction action) {
  switch (action) {
    case OverlayAction::None: break;
    case OverlayAction::Redraw: o.view.needs_redraw = true; break;
    case OverlayAction::Send: send_selection(o); break;
    case OverlayAction::Copy: copy_selection(o); break;
    case OverlayAction::Hold: hold_selection(o); break;
    case OverlayAction::Dismiss:
      // Hiding comes first because dismiss_overlay only discards the freeze and reports it; it
      // does not touch the window.
      hide_overlay();
      dismiss_overlay();
      break;
  }
}

// Event handlers only set needs_redraw, so several events before a wait cost one drawing per
// window.
void Overlay::about_to_wait() {
  for (auto& o : overlays_) {
    if (!o.view.needs_redraw) continue;
    // Cleared before drawing, so a failed draw is reported once and not repeated until something
    // marks the view again.
    o.view.needs_redraw = false;
    const auto window = window_of(o);
    platform_->set_cursor(window, cursor_for(o));
    auto composed = compose(o);
    if (auto drawn = windows_->draw(o.display.id, composed.scene, composed.glyphs); !drawn) {
      state_.restore_panel_if_hidden();
      send_outcome(state_.outcomes, out::OverlayFailed{"overlay: " + message(drawn.error())});
      return;
    }
    if (loupe_fade_start_) platform_->request_redraw(window);
  }
}

// Passes no clock, so the overlay runs on system_clock().
std::unique_ptr<OverlayController> make_overlay(CaptureThreadState& state, std::unique_ptr<OverlayWindows> windows,
                                                std::unique_ptr<OverlayPlatform> platform,
                                                std::shared_ptr<PictureClipboard> pictures) {
  return std::make_unique<Overlay>(state, std::move(windows), std::move(platform), std::move(pictures));
}

}  // namespace borvix::capture
