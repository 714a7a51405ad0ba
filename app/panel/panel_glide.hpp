#pragma once
// The glide: a panel size change eases over 140 ms in 12 ms steps, timed on
// the thread "borvix-panel-glide" and applied on the main thread. A new target
// during a glide retargets it from the panel's current size; a cancel (a
// jump, parking, a UI scale change) moves the generation on, so steps already
// queued on the main thread are recognised as stale and dropped.
//
// The glide lock guards GlideState only and is never held across a window
// operation or a post.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr std::chrono::milliseconds kGlideTick{12};
inline constexpr std::chrono::milliseconds kGlideDuration{140};

struct GlideState {
  std::uint64_t generation = 0;
  std::uint32_t from_width = 0, from_height = 0;
  std::uint32_t to_width = 0, to_height = 0;
  std::optional<std::chrono::steady_clock::time_point> start;  // absent: no glide pending
  bool running = false;                                        // the glide thread exists
};

// The process-wide glide state and its lock.
std::mutex& glide_lock();
GlideState& glide_state();

// Under the caller's hold of the glide lock: start absent, generation moved on.
void cancel_glide_locked(GlideState& state);
// Takes the glide lock and cancels.
void cancel_glide();

struct GlideStep {
  shell::AppHandle* app = nullptr;
  std::uint64_t generation = 0;
  std::uint32_t width = 0, height = 0;
};

// One tick of the glide under the lock: the step for `now`, or none when no
// glide is pending (the thread then clears `running` and ends). The step at or
// past 140 ms is the last: it ends the pending glide.
std::optional<GlideStep> glide_tick_locked(GlideState& state, std::chrono::steady_clock::time_point now);

// The eased size between two sizes, e = 1 - (1 - t)^3 with t = elapsed / 140 ms, clamped to 0..1.
std::uint32_t glide_between(std::uint32_t from, std::uint32_t to, std::chrono::steady_clock::duration elapsed);

// Starts the glide thread for `app`; false when it cannot be started.
bool start_glide_thread(shell::AppHandle& app);
// What starts the glide's thread: `start_glide_thread` unless replaced (tests
// drive the glide's ticks themselves or join the thread they started).
using GlideThreadStarter = std::function<bool(shell::AppHandle&)>;
void set_glide_thread_starter(GlideThreadStarter starter);
bool start_glide(shell::AppHandle& app);
// The thread's body: ticks until no glide is pending.
void run_panel_glide(shell::AppHandle& app);
// Main thread: applies a step when its generation is still current.
void apply_glide_step(const GlideStep& step);

}  // namespace borvix::app
