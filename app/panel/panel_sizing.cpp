/*
 * Turns a height in CSS pixels into a physical panel size: zoom, clamp to the monitor's bounds,
 * then multiply by the scale factor and round. set_panel_height is the centre of it, and either
 * leaves the new target in the shared glide state, which is touched only under glide_lock, or
 * falls through to apply_panel_size. Both read PANEL_LEFT_OF_SELECTION or a flag derived from it,
 * so a panel left of the selection grows leftwards. A change of UI scale takes its own path, which
 * cancels the glide before it resizes the panel.
 */
#include "app/panel/panel_sizing.hpp"

#include <algorithm>
#include <chrono>

#include "app/core/main_thread_closures.hpp"
#include "app/panel/panel_flags.hpp"
#include "app/panel/panel_geometry.hpp"
#include "app/panel/panel_glide.hpp"
#include "app/settings/ui_scale.hpp"

namespace borvix::app {

namespace {

// A size with one zero side counts as no size at all, so callers fall back to defaults instead of
// computing with zero.
std::optional<shell::PhysicalSize> known_size(const std::optional<shell::PhysicalSize>& s) {
  if (s && s->width != 0 && s->height != 0) return s;
  return std::nullopt;
}

// The cap applies before scaling because the bounds are in logical pixels. At zoom 1.1 and scale
// 1.5, 460 becomes 506 and then 759, if the monitor is wide enough.
std::uint32_t default_width(double zoom, const PanelBounds& bounds, double scale) {
  return nearest_size(std::min(kDefaultPanelWidth * zoom, bounds.width) * scale);
}

}  // namespace

double panel_zoom() { return ui_zoom(ui_scale_percent()); }

std::pair<std::uint32_t, std::uint32_t> compute_panel_size(const shell::Window& panel, double scale) {
  const double zoom = panel_zoom();
  const auto bounds = panel_bounds(panel.current_monitor());
  if (auto outer = known_size(panel.outer_size())) return {outer->width, outer->height};
  return {default_width(zoom, bounds, scale), nearest_size(kDefaultPanelHeight * zoom * scale)};
}

void set_panel_height(shell::AppHandle& app, shell::Window& panel, double css_height, bool jump) {
  const double zoom = panel_zoom();
  const double scale = usable_scale(panel.scale_factor());
  const auto current = known_size(panel.inner_size());
  const auto monitor = panel.current_monitor();
  const auto bounds = panel_bounds(monitor);

  const double asked = css_height * zoom;
  // The ceiling is applied last, so on a very low monitor it wins over the minimum height. The
  // result is sent to the pages before any early return below, so they hear of it even when
  // nothing is resized.
  const double applied = std::min(std::max(asked, kPanelMinHeight), bounds.height);
  (void)app.emit("borvix://panel-height", applied / zoom);

  std::optional<std::pair<std::uint32_t, std::uint32_t>> pending;
  {
    // While a glide is under way its target, not the size of the moment, is the base for the
    // comparisons below. Otherwise a second request would measure against a half-finished size.
    std::lock_guard lock(glide_lock());
    auto& glide = glide_state();
    if (jump)
      cancel_glide_locked(glide);
    else if (glide.start)
      pending.emplace(glide.to_width, glide.to_height);
  }

  const std::uint32_t new_height = nearest_size(applied * scale);
  const std::uint32_t default_w = default_width(zoom, bounds, scale);
  const std::uint32_t wide_w = nearest_size(std::min(kWidePanelWidth * zoom, bounds.width) * scale);

  const bool size_known = pending.has_value() || current.has_value();
  std::uint32_t w0 = pending ? pending->first : current ? current->width : 0;
  const std::uint32_t h0 = pending ? pending->second : current ? current->height : 0;
  if (!size_known) w0 = default_w;

  // Content taller than the ceiling gets a wider panel instead. Without a jump the width never
  // shrinks here, so a panel once widened stays wide until the next jump.
  std::uint32_t new_width = jump ? default_w : asked > bounds.height ? std::max(w0, wide_w) : w0;

  // Widening grows away from the selection, no further than the monitor allows.
  if (new_width > w0 && size_known && monitor) {
    if (auto position = panel.outer_position()) {
      const std::int64_t left = position->x;
      const std::int64_t width_now = current ? current->width : w0;
      // Room is measured from the edge that stays put: the right edge when the panel is left of
      // the selection, else the left one. With a monitor from 0 to 1920 and the left edge at 1300,
      // room is 620, so a wanted 900 becomes 620.
      const std::int64_t room = PANEL_LEFT_OF_SELECTION.load()
                                    ? left + width_now - monitor->position.x
                                    : std::int64_t{monitor->position.x} + monitor->size.width - left;
      // A negative room would wrap to a huge width in the unsigned cast below.
      if (room < 0)
        new_width = w0;
      else
        new_width = std::max<std::uint32_t>(w0, static_cast<std::uint32_t>(std::min<std::int64_t>(new_width, room)));
    }
  }

  if (size_known && new_width == w0 && new_height == h0) return;

  if (!jump && current) {
    bool start_thread = false;
    {
      std::lock_guard lock(glide_lock());
      auto& glide = glide_state();
      if (glide.start && glide.to_width == new_width && glide.to_height == new_height) return;
      // A changed target starts again from the size on screen, so the panel does not leap when a
      // glide is redirected.
      glide.from_width = current->width;
      glide.from_height = current->height;
      glide.to_width = new_width;
      glide.to_height = new_height;
      glide.start = std::chrono::steady_clock::now();
      // The running flag admits one glide thread at a time; when it is already set, updating the
      // target above is enough.
      if (!glide.running) start_thread = glide.running = true;
    }
    if (!start_thread || start_glide(app)) return;
    // The glide could not start, so its state is undone and the size applied at once. A running
    // flag left set would keep later calls from starting a thread.
    std::lock_guard lock(glide_lock());
    glide_state().running = false;
    glide_state().start.reset();
  }
  apply_panel_size(panel, new_width, new_height, !jump && PANEL_LEFT_OF_SELECTION.load());
}

void apply_panel_size(shell::Window& panel, std::uint32_t width, std::uint32_t height, bool keep_right_edge) {
  if (PANEL_PARKED.load()) return;
  // Read before the resize, since the old width is needed to hold the right edge. With x 1000,
  // going from 506 to 620 wide moves x to 886.
  const auto old = known_size(panel.inner_size());
  const bool keep_right = keep_right_edge && old.has_value();
  if (!panel.set_physical_size({width, height})) return;
  const auto monitor = panel.current_monitor();
  const auto position = panel.outer_position();
  if (!monitor || !position) return;
  std::int64_t x = position->x, y = position->y;
  if (keep_right) x = std::max<std::int64_t>(x + old->width - width, monitor->position.x);
  const std::int64_t bottom = std::int64_t{monitor->position.y} + monitor->size.height;
  // A panel reaching below the monitor is moved up by the excess, but not past the top: y 900 and
  // height 300 against a bottom of 1080 gives y 780.
  const std::int64_t overshoot = y + height - bottom;
  if (overshoot > 0) y = std::max<std::int64_t>(y - overshoot, monitor->position.y);
  shell::PhysicalPosition moved{saturating_add(x, 0), saturating_add(y, 0)};
  if (moved != *position) (void)panel.set_position(moved);
}

void apply_panel_height(shell::AppHandle& app, double css_height) {
  if (PANEL_PARKED.load()) return;
  if (auto* panel = app.get_window(kPanelLabel)) set_panel_height(app, *panel, css_height, false);
}

void resize_windows_to_scale(shell::AppHandle& app, std::uint8_t percent) {
  const double zoom = ui_zoom(percent);
  double base_w = 880, base_h = 620;
  if (auto primary = app.primary_monitor()) {
    const double scale = usable_scale(primary->scale_factor);
    // Half the primary monitor in logical pixels, with a floor: 1920x1080 at scale 1 gives
    // 960x540, which the settings window at 125 percent turns into 1200x675.
    base_w = std::max<double>(nearest_size(primary->size.width / scale * 0.5), 640);
    base_h = std::max<double>(nearest_size(primary->size.height / scale * 0.5), 420);
  }
  auto fit_window = [&](const char* label, shell::LogicalSize size) {
    auto* window = app.get_window(label);
    if (!window) return;
    (void)window->set_zoom(zoom);
    if (auto monitor = window->current_monitor()) {
      const double scale = usable_scale(monitor->scale_factor);
      size.width = std::min(size.width, monitor->size.width / scale);
      size.height = std::min(size.height, monitor->size.height / scale);
    }
    (void)window->set_size(size);
    (void)window->center();
  };
  fit_window(kWelcomeLabel, {460 * zoom, 500 * zoom});
  fit_window(kSettingsLabel, {base_w * percent / 100.0, base_h * percent / 100.0});

  auto* panel = app.get_window(kPanelLabel);
  if (!panel) return;
  (void)panel->set_zoom(zoom);
  const double scale = usable_scale(panel->scale_factor());
  const auto current = known_size(panel->inner_size());
  // The panel keeps its present height and only its width goes back to the default for the new
  // zoom.
  const std::uint32_t height = current ? current->height : nearest_size(kDefaultPanelHeight * zoom * scale);
  // A glide still under way would go on towards a size worked out for the old zoom.
  cancel_glide();
  (void)panel->set_physical_size({default_width(zoom, panel_bounds(panel->current_monitor()), scale), height});
}

}  // namespace borvix::app
