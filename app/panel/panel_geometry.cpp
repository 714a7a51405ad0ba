/*
 * Works out the panel's size limits and position as pure calculations, without touching a window.
 * panel_bounds gives the ceilings in logical pixels, monitor_holding_centre finds the monitor for
 * a selection, and place_beside chooses the panel's top left corner in physical pixels. Positions
 * are summed in 64 bits and saturated back to 32, so coordinates near the ends of the range do not
 * wrap around.
 */
#include "app/panel/panel_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace borvix::app {

std::uint32_t nearest_size(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  const double r = std::round(v);
  // Converting a double that is too large for the integer type is undefined behaviour, so the top
  // end is cut off before the cast.
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

std::int32_t saturating_add(std::int64_t a, std::int64_t b) {
  const std::int64_t s = a + b;  // both come from 32-bit values: no 64-bit overflow
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

PanelBounds panel_bounds(const std::optional<shell::MonitorInfo>& monitor) {
  if (!monitor) return {std::numeric_limits<double>::infinity(), kHeightCeilingWithoutMonitor};
  const double scale = usable_scale(monitor->scale_factor);
  const double logical_width = monitor->size.width / scale;
  const double logical_height = monitor->size.height / scale;
  // A 1920 x 1080 monitor at scale 1 gives 640 by about 617. On an 800 x 300 one the shares, about
  // 267 and 171, give way to the floors of 320 and 200.
  return {std::max(logical_width * kWidthCeilingShare, kWidthCeilingFloor),
          std::max(logical_height * kPanelMaxHeightFraction, kPanelMinHeight)};
}

std::optional<shell::MonitorInfo> monitor_holding_centre(const std::vector<shell::MonitorInfo>& monitors,
                                                         const ScreenRect& selection) {
  const std::int64_t cx = std::int64_t{selection.x} + selection.width / 2;
  const std::int64_t cy = std::int64_t{selection.y} + selection.height / 2;
  for (const auto& m : monitors) {
    const std::int64_t left = m.position.x, top = m.position.y;
    if (cx >= left && cx < left + m.size.width && cy >= top && cy < top + m.size.height) return m;
  }
  return std::nullopt;
}

Placement place_beside(const ScreenRect& selection, const std::optional<shell::MonitorInfo>& monitor,
                       shell::PhysicalSize panel, std::uint32_t tallest_height) {
  const std::int64_t x = selection.x, y = selection.y;
  const std::int64_t sr = saturating_add(x, selection.width);
  const std::int64_t sb = saturating_add(y, selection.height);
  const std::int64_t pw = panel.width, ph = panel.height;
  auto placed = [&](std::int64_t left, std::int64_t top) {
    shell::PhysicalPosition p{saturating_add(left, 0), saturating_add(top, 0)};
    // Judged by the final position, not by the branch taken: a panel placed below the selection
    // but pushed left by the monitor's right edge also counts as left of it.
    return Placement{p, p.x < x};
  };
  if (!monitor) return placed(saturating_add(sr, kSelectionGap), y);

  const std::int64_t mx = monitor->position.x, my = monitor->position.y;
  const std::int64_t right = saturating_add(mx, monitor->size.width);
  const std::int64_t bottom = saturating_add(my, monitor->size.height);
  // For a panel larger than the monitor, right - pw falls below mx. Raising the limit to mx keeps
  // std::clamp's bounds in order and the panel's left edge on the monitor.
  const std::int64_t max_left = std::max(right - pw, mx);
  const std::int64_t max_top = std::max(bottom - ph, my);
  auto x_clamp = [&](std::int64_t v) { return std::clamp(v, mx, max_left); };
  auto y_clamp = [&](std::int64_t v) { return std::clamp(v, my, max_top); };

  // With a monitor from 0 to 1920, a selection at 100 that is 400 wide and a panel of 460, 500 +
  // 12 + 460 = 972 fits, so the left edge is 512.
  if (sr + kSelectionGap + pw <= right) return placed(x_clamp(sr + kSelectionGap), y_clamp(y));
  if (x - kSelectionGap - pw >= mx) return placed(std::min(x - kSelectionGap - pw, max_left), y_clamp(y));
  // Tests the tallest height rather than the current one, so that a panel placed below has room to
  // grow.
  if (sb + kSelectionGap + std::int64_t{tallest_height} <= bottom) return placed(x_clamp(x), sb + kSelectionGap);
  const std::int64_t room_right = right - sr, room_left = x - mx;
  // No side has enough room, so the panel may cover part of the selection.
  return placed(room_right < room_left ? mx : max_left, y_clamp(y));
}

}  // namespace borvix::app
