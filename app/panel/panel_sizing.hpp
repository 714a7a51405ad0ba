#pragma once
// The panel's size: the height its page asks for, clamped between a floor and
// a ceiling that depend on the monitor, glided to or applied at once, and every
// window's zoom and size for the UI scale. Main thread, except the glide's timer.
#include <cstdint>
#include <utility>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// The web views' zoom in force: UI_SCALE_PERCENT / 100 x 1.1.
double panel_zoom();

// The panel's physical size: its outer size when both sides are non-zero,
// else the default (460 x z capped by the width ceiling, 200 x z) x scale.
std::pair<std::uint32_t, std::uint32_t> compute_panel_size(const shell::Window& panel, double scale);

// Clamps a page height (CSS px), tells every page the height applied
// ("borvix://panel-height", CSS px) and resizes: at once with `jump` (the
// width back to its default) or when the panel has no size yet, else gliding.
void set_panel_height(shell::AppHandle& app, shell::Window& panel, double css_height, bool jump);

// Sets the physical size and keeps the panel on its monitor; with
// `keep_right_edge` its right edge stays put. Nothing while parked.
void apply_panel_size(shell::Window& panel, std::uint32_t width, std::uint32_t height, bool keep_right_edge);

// The closure `resize_panel` posts: `set_panel_height` without a jump on the
// window "panel", unless it is parked or missing.
void apply_panel_height(shell::AppHandle& app, double css_height);

// Zooms and resizes "welcome", "settings" and "panel" for a UI scale percent.
void resize_windows_to_scale(shell::AppHandle& app, std::uint8_t percent);

}  // namespace borvix::app
