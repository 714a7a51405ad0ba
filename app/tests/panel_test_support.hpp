/*
 * Gives each panel test a known starting state and lets it control time and read back the effects.
 * The panel code keeps its flags, glide, log sink and thread starter in process-wide state that
 * outlives a fixture, so SetUp resets them all and TearDown unhooks what points into the test.
 * Window calls and events land in the fake shell, log lines in a shared list, and the accessors
 * return copies of them. A glide moves only when a test takes a step from tick_at and applies it.
 */
#pragma once
// Shared by the panel's tests: a FakeShell with the three windows, one
// 1920x1080 monitor at scale 1, the panel 506x220 at (100,100) (its default
// at UI scale 100), private XDG folders, the panel's flags and glide back at
// their start, and the glide's thread replaced by a counter so tests drive
// its ticks themselves.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/ask/conversation.hpp"
#include "app/panel/panel_flags.hpp"
#include "app/panel/panel_glide.hpp"
#include "app/settings/ui_scale.hpp"
#include "borvix/common/log.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app::testing {

// A static inside an inline function is one object for the whole program, so every test source
// that includes this header shares the same lock and list.
inline std::mutex& panel_log_mutex() {
  static std::mutex m;
  return m;
}
inline std::vector<std::string>& panel_log_lines() {
  static std::vector<std::string> lines;
  return lines;
}
// Copies the text, so the caller's view need not outlive the call; the lock covers lines logged
// from other threads.
inline void capture_panel_log(std::string_view line) {
  std::lock_guard lock(panel_log_mutex());
  panel_log_lines().emplace_back(line);
}

inline shell::MonitorInfo monitor_at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                                     double scale = 1.0) {
  return shell::MonitorInfo{"m", {x, y}, {w, h}, {{x, y}, {w, h}}, scale};
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel apart; a leftover folder from a
    // reused id is removed first.
    root_ =
        std::filesystem::temp_directory_path() /
        fmt::format("borvix-panel-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    {
      std::lock_guard lock(panel_log_mutex());
      panel_log_lines().clear();
    }
    set_log_sink(&capture_panel_log);
    reset_panel_flags();
    {
      std::lock_guard lock(glide_lock());
      glide_state() = GlideState{};
    }
    // The lambda captures this fixture, so TearDown must remove it. It reads glide_thread_starts
    // when called, so a test can set false midway to take the path without a thread.
    set_glide_thread_starter([this](shell::AppHandle&) {
      ++glide_threads;
      return glide_thread_starts;
    });
    store_ui_scale_percent(100);
    (void)take_live_conversation();

    // These addresses are kept while more windows are added, so add_window has to return
    // references that stay valid.
    welcome = &shell.add_window("welcome");
    settings = &shell.add_window("settings");
    panel = &shell.add_window("panel");
    const auto screen = monitor_at(0, 0, 1920, 1080);
    shell.monitor_list = {screen};
    shell.primary = screen;
    // Each window holds its own copy: changing monitor_list or primary later leaves these as they
    // are.
    for (auto* w : {welcome, settings, panel}) w->monitor = screen;
    panel->position = shell::PhysicalPosition{100, 100};
    panel->size = shell::PhysicalSize{506, 220};
    panel->visible = true;
  }
  void TearDown() override {
    set_glide_thread_starter(nullptr);
    set_log_sink(nullptr);
    (void)take_live_conversation();
    std::filesystem::remove_all(root_);
  }

  std::vector<std::string> logged() const {
    std::lock_guard lock(panel_log_mutex());
    return panel_log_lines();
  }
  std::vector<double> heights_told() const {
    std::vector<double> out;
    for (const auto& e : shell.emitted_named("borvix://panel-height")) out.push_back(e.payload.get<double>());
    return out;
  }
  // The glide's step at `ms` after its start, as the thread would post it.
  std::optional<GlideStep> tick_at(int ms) {
    // Held across the check and the tick, because glide_tick_locked expects its caller to have the
    // lock.
    std::lock_guard lock(glide_lock());
    auto& state = glide_state();
    // No glide gives no step, so a test may dereference the result only while one is running.
    if (!state.start) return std::nullopt;
    // Time is counted from the stored start, with no waiting: 139 ms leaves the glide running, 140
    // ms yields the last step and clears the start.
    auto step = glide_tick_locked(state, *state.start + std::chrono::milliseconds(ms));
    if (step) step->app = &shell;
    return step;
  }
  // A snapshot, so a test can compare it with the state after a later call.
  GlideState glide() {
    std::lock_guard lock(glide_lock());
    return glide_state();
  }

  std::filesystem::path root_;
  shell::FakeShell shell;
  shell::FakeWindow* welcome = nullptr;
  shell::FakeWindow* settings = nullptr;
  shell::FakeWindow* panel = nullptr;
  // Counts requests for a thread, including those answered false.
  int glide_threads = 0;
  bool glide_thread_starts = true;
};

}  // namespace borvix::app::testing
