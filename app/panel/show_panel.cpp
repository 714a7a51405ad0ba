/*
 * Brings the panel up for a selection by moving it to the right monitor, resetting its size,
 * placing it and only then showing it. Each step relies on the one before, since scale and bounds
 * depend on the monitor and placement depends on the size.
 */
#include "app/panel/show_panel.hpp"

#include <algorithm>

#include "app/panel/panel_flags.hpp"
#include "app/panel/panel_parking.hpp"
#include "app/panel/panel_sizing.hpp"

namespace borvix::app {

void show_panel(shell::AppHandle& app, shell::Window& panel, ScreenRect selection) {
  // Comes before any sizing, because apply_panel_size does nothing while PANEL_PARKED is set.
  unpark_panel(app, panel);
  const bool empty = selection.width == 0 || selection.height == 0;

  // Onto the selection's monitor first, so the sizes below use its scale factor.
  std::optional<shell::MonitorInfo> target;
  if (!empty) {
    target = monitor_holding_centre(app.monitors(), selection);
    if (target) {
      auto now_on = panel.current_monitor();
      if (!now_on || now_on->position != target->position) (void)panel.set_position(target->position);
    }
  }

  set_panel_height(app, panel, kDefaultPanelHeight, true);
  const double scale = usable_scale(panel.scale_factor());
  const auto [width, height] = compute_panel_size(panel, scale);

  if (empty) {
    // A centred panel has no selection beside it, so later widening keeps its left edge.
    PANEL_LEFT_OF_SELECTION = false;
    (void)panel.center();
  } else {
    auto monitor = target ? target : panel.current_monitor();
    std::uint32_t tallest = height;
    if (monitor) {
      // The bounds are logical and placement is physical, so a ceiling of 800 at scale 1.5 becomes
      // 1200.
      const double ceiling = panel_bounds(monitor).height * usable_scale(monitor->scale_factor);
      tallest = std::max(height, nearest_size(ceiling));
    }
    const auto placement = place_beside(selection, monitor, {width, height}, tallest);
    PANEL_LEFT_OF_SELECTION = placement.left_of_selection;
    (void)panel.set_position(placement.position);
  }

  (void)panel.show();
  (void)panel.set_focus();
  sync_panel_taskbar(panel);
}

}  // namespace borvix::app
