#pragma once
// The panel's sizes and its place beside a selection, as plain arithmetic.
// Units: CSS px (what the page measures) x zoom = logical px; logical px x the
// monitor's scale factor = physical px. Window positions are physical.
#include <cstdint>
#include <optional>

#include "borvix/capture/submission.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

using capture::ScreenRect;

inline constexpr double kPanelMinHeight = 200;                // PANEL_MIN_H, logical px, not zoomed
inline constexpr double kPanelMaxHeightFraction = 4.0 / 7.0;  // PANEL_MAX_HEIGHT_FRACTION
inline constexpr double kWidthCeilingShare = 1.0 / 3.0;
inline constexpr double kWidthCeilingFloor = 320;            // logical px
inline constexpr double kHeightCeilingWithoutMonitor = 960;  // logical px
inline constexpr double kDefaultPanelWidth = 460;            // CSS px
inline constexpr double kDefaultPanelHeight = 200;           // CSS px
inline constexpr double kWidePanelWidth = 600;               // CSS px
inline constexpr std::int64_t kSelectionGap = 12;            // physical px

// nearest(v): halves away from zero, clamped to 0..4294967295 (NaN gives 0).
std::uint32_t nearest_size(double v);
// a + b saturated to the signed 32-bit range.
std::int32_t saturating_add(std::int64_t a, std::int64_t b);

// The ceilings of `panel_bounds`, logical px. Without a monitor the width is
// unbounded (infinity) and the height 960.
struct PanelBounds {
  double width;
  double height;
};
PanelBounds panel_bounds(const std::optional<shell::MonitorInfo>& monitor);

// A scale factor as used for sizes: an unreadable (non-positive, not finite) one is 1.
double usable_scale(double scale);

// The first monitor whose rectangle holds the selection's centre (left and top
// edges inclusive, right and bottom exclusive).
std::optional<shell::MonitorInfo> monitor_holding_centre(const std::vector<shell::MonitorInfo>& monitors,
                                                         const ScreenRect& selection);

struct Placement {
  shell::PhysicalPosition position;
  bool left_of_selection = false;  // the chosen left edge lies left of the selection's
};
// Right of the selection, else left, else below (only when `tallest_height`
// still fits), else flush to the roomier side (ties go right). Without a
// monitor: right of the selection at its top, unclamped.
Placement place_beside(const ScreenRect& selection, const std::optional<shell::MonitorInfo>& monitor,
                       shell::PhysicalSize panel, std::uint32_t tallest_height);

}  // namespace borvix::app
