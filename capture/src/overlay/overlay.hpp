#pragma once
// The selection overlay on the capture thread: one view per display, the
// frozen frame, held regions, the loupe, and the event handling that drives
// them. It implements the capture thread's OverlayController.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "borvix/capture/capture_thread_state.hpp"
#include "borvix/capture/overlay/overlay_input.hpp"
#include "borvix/capture/overlay/overlay_windows.hpp"
#include "borvix/capture/overlay_controller.hpp"
#include "borvix/common/numeric.hpp"
#include "overlay/frame_compose.hpp"
#include "overlay/held_regions.hpp"
#include "overlay/prompt_layout.hpp"

namespace borvix::capture {

// One display's overlay: its display and what the user does on it. The
// window, its surface and frozen frame are the renderer's, reached by display id.
struct DisplayOverlay {
  DisplayInfo display;
  OverlayView view;
};

inline constexpr std::chrono::duration<double> LOUPE_FADE{0.12};

class Overlay final : public OverlayController {
 public:
  Overlay(CaptureThreadState& state, std::unique_ptr<OverlayWindows> windows, std::unique_ptr<OverlayPlatform> platform,
          std::shared_ptr<PictureClipboard> pictures, const Clock& clock = system_clock());
  ~Overlay() override;

  // OverlayController
  bool is_shown() const override { return shown_.has_value(); }
  TextResult<void> sync_windows(const std::vector<DisplayInfo>& displays) override;
  bool has_held_regions() const override { return !held_regions_.empty(); }
  std::optional<std::uint64_t> held_fingerprint() const override { return held_fingerprint_; }
  Result<void, CaptureError> show_frame(CapturedFrame frame, bool best, HeldState held) override;
  void set_accent(float red, float green, float blue) override;
  void set_ui_scale(float factor) override;
  void handle_x_event(const _XEvent& event) override;
  void about_to_wait() override;

  // The portable half of event handling.
  void handle_window_event(const OverlayWindowEvent& event);

  // The four actions that end or change a freeze.
  void send_selection(DisplayOverlay& o);
  void copy_selection(DisplayOverlay& o);
  void hold_selection(DisplayOverlay& o);
  void dismiss_overlay();
  void hide_overlay();

  // What tests and the drawing read.
  std::vector<DisplayOverlay>& overlays() { return overlays_; }
  DisplayOverlay* overlay_for(std::uint32_t display_id);
  const std::vector<HeldRegion>& held_regions() const { return held_regions_; }
  const std::optional<CapturedFrame>& frozen() const { return frozen_; }
  std::optional<std::uint32_t> shown() const { return shown_; }
  float loupe_opacity() const { return loupe_opacity_; }
  float loupe_target() const { return loupe_target_; }
  float ui_scale() const { return ui_scale_; }
  bool closing() const { return closing_; }
  bool shift() const { return shift_; }
  bool ctrl() const { return ctrl_; }
  ComposedFrame compose(const DisplayOverlay& o) const;
  std::optional<PromptLayout> layout(const DisplayOverlay& o) const;

 private:
  OverlayAction on_key(DisplayOverlay& o, const ev::Key& key);
  OverlayAction on_button(DisplayOverlay& o, const ev::Button& button);
  OverlayAction on_pointer_moved(DisplayOverlay& o, const ev::PointerMoved& moved);
  OverlayAction press_selection(DisplayOverlay& o);
  void on_resized(DisplayOverlay& o, const ev::Resized& r);
  void advance_loupe_fade();
  void toggle_loupe();
  void carry_out(DisplayOverlay& o, OverlayAction action);
  PointerShape cursor_for(const DisplayOverlay& o) const;
  std::uint64_t window_of(const DisplayOverlay& o) const;
  FrameParams frame_params() const;

  CaptureThreadState& state_;
  std::unique_ptr<OverlayWindows> windows_;
  std::unique_ptr<OverlayPlatform> platform_;
  std::shared_ptr<PictureClipboard> pictures_;
  const Clock& clock_;

  std::vector<DisplayOverlay> overlays_;
  std::optional<std::uint32_t> shown_;
  std::optional<CapturedFrame> frozen_;
  std::vector<HeldRegion> held_regions_;
  std::optional<std::uint64_t> held_fingerprint_;
  HeldAtlasInfo held_atlas_;
  bool shift_ = false, ctrl_ = false, closing_ = false;
  float loupe_opacity_ = 0, loupe_target_ = 0;
  std::optional<std::chrono::steady_clock::time_point> loupe_fade_start_;
  float dim_ = 0.4f;
  std::array<float, 3> accent_{0.13f, 0.79f, 0.94f};
  float ui_scale_ = 1.0f;
};

// The overlay with its real backends, for the capture thread's build_overlay.
std::unique_ptr<OverlayController> make_overlay(CaptureThreadState& state, std::unique_ptr<OverlayWindows> windows,
                                                std::unique_ptr<OverlayPlatform> platform,
                                                std::shared_ptr<PictureClipboard> pictures);

}  // namespace borvix::capture
