#pragma once
// The UI scale: one percent for the whole process, applied to the three web
// views (zoom and size) and to the overlay's text. UI_SCALE_PERCENT is 100
// at start, set by setup from the "ui-scale" file and afterwards only by
// `apply_ui_scale`.
#include <cstdint>

#include "app/settings/settings_error.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

std::uint8_t ui_scale_percent();
void store_ui_scale_percent(std::uint8_t percent);

// The web views' zoom for a percent: percent / 100 x 1.1.
double ui_zoom(std::uint8_t percent);
// The same factor for the overlay, computed in double and narrowed.
float overlay_ui_factor(std::uint8_t percent);

// The percent a nudge asks for: 100 for 0 steps, else `stored` + steps x 10
// in saturating 32-bit arithmetic, clamped to 50..200.
std::uint8_t nudge_target(std::uint8_t stored, std::int32_t steps);

// Clamps, writes "ui-scale", then sets UI_SCALE_PERCENT, resizes the windows,
// tells the overlay and every window ("borvix://ui-scale"). A failed write
// changes nothing. Main thread.
SettingsResult<std::uint8_t> apply_ui_scale(shell::AppHandle& app, std::uint8_t percent);
SettingsResult<std::uint8_t> nudge_ui_scale(shell::AppHandle& app, std::int32_t steps);

}  // namespace borvix::app
