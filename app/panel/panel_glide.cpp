/*
 * Animates panel size changes, computing the steps on a detached thread and applying them on the
 * main thread. On each tick run_panel_glide takes a step from the shared GlideState under the
 * glide lock, releases the lock and posts the step. apply_glide_step compares the step's
 * generation with the current one before resizing. The start time has to be set before the new
 * thread's first tick, because the thread ends as soon as it finds none.
 */
#include "app/panel/panel_glide.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "app/core/main_thread_closures.hpp"
#include "app/panel/panel_flags.hpp"
#include "app/panel/panel_geometry.hpp"
#include "app/panel/panel_sizing.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

std::mutex& glide_lock() {
  static std::mutex m;
  return m;
}

GlideState& glide_state() {
  static GlideState s;
  return s;
}

// Leaves `running` alone: the thread finds no start at its next tick and clears the flag itself.
void cancel_glide_locked(GlideState& state) {
  state.start.reset();
  ++state.generation;
}

void cancel_glide() {
  std::lock_guard lock(glide_lock());
  cancel_glide_locked(glide_state());
}

std::uint32_t glide_between(std::uint32_t from, std::uint32_t to, std::chrono::steady_clock::duration elapsed) {
  const double t = std::clamp(
      std::chrono::duration<double>(elapsed).count() / std::chrono::duration<double>(kGlideDuration).count(), 0.0, 1.0);
  // Fast at first, then slowing: after 70 ms t is 0.5 and eased is 0.875, so a glide from 200 to
  // 400 has reached 375.
  const double eased = 1.0 - std::pow(1.0 - t, 3.0);
  return nearest_size(double(from) + (double(to) - double(from)) * eased);
}

std::optional<GlideStep> glide_tick_locked(GlideState& state, std::chrono::steady_clock::time_point now) {
  if (!state.start) return std::nullopt;
  // A start later than `now` counts as no time elapsed.
  auto elapsed = std::max(now - *state.start, std::chrono::steady_clock::duration::zero());
  GlideStep step;
  step.generation = state.generation;
  step.width = glide_between(state.from_width, state.to_width, elapsed);
  step.height = glide_between(state.from_height, state.to_height, elapsed);
  // This step still carries the exact target size; the next tick finds no start and returns none.
  if (elapsed >= kGlideDuration) state.start.reset();
  return step;
}

void run_panel_glide(shell::AppHandle& app) {
  for (;;) {
    std::this_thread::sleep_for(kGlideTick);  // the animation's own tick
    std::optional<GlideStep> step;
    {
      std::lock_guard lock(glide_lock());
      auto& state = glide_state();
      step = glide_tick_locked(state, std::chrono::steady_clock::now());
      // `running` is cleared under the same lock hold that found no glide. Code that sets a new
      // start under the lock therefore sees either a thread that will pick it up or a false
      // `running`.
      if (!step) {
        state.running = false;
        return;
      }
    }
    step->app = &app;
    (void)app.run_on_main_thread([s = *step] { apply_glide_step(s); });
  }
}

bool start_glide_thread(shell::AppHandle& app) {
  try {
    // The detached thread and the steps it posts refer to `app` without owning it, so it must
    // outlive them.
    std::thread([&app] {
      set_thread_name("borvix-panel-glide");
      run_panel_glide(app);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

namespace {
GlideThreadStarter& starter_slot() {
  static GlideThreadStarter starter = start_glide_thread;
  return starter;
}
}  // namespace

// An empty starter restores start_glide_thread.
void set_glide_thread_starter(GlideThreadStarter starter) {
  starter_slot() = starter ? std::move(starter) : GlideThreadStarter(start_glide_thread);
}

bool start_glide(shell::AppHandle& app) { return starter_slot()(app); }

void apply_glide_step(const GlideStep& step) {
  if (!step.app) return;
  auto* panel = step.app->get_window(kPanelLabel);
  if (!panel) return;
  {
    std::lock_guard lock(glide_lock());
    if (glide_state().generation != step.generation) return;
  }
  apply_panel_size(*panel, step.width, step.height, PANEL_LEFT_OF_SELECTION.load());
}

}  // namespace borvix::app
