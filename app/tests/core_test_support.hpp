/*
 * Gives each test a clean start by resetting what is shared across the process: the environment
 * variables, the log sink and the core hooks. A fixture that needs more hooks calls
 * CoreTest::SetUp first and then installs its own set.
 */
#pragma once
// Shared by the core's tests: private XDG folders, a FakeShell with the three
// windows, hooks that note their calls in the shell's journal, and a capture
// of the diagnostics lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/core_hooks.hpp"
#include "borvix/common/log.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app::testing {

// The log sink can be called from other threads, so the lines are kept behind this lock.
inline std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
inline std::vector<std::string>& log_lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void capture_log(std::string_view line) {
  std::lock_guard lock(log_mutex());
  log_lines().emplace_back(line);
}
// Returns a copy made under the lock, so a test can search it while other threads still log.
inline std::vector<std::string> logged() {
  std::lock_guard lock(log_mutex());
  return log_lines();
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time apart.
    root_ = std::filesystem::temp_directory_path() /
            fmt::format("borvix-core-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    // Values inherited from the developer's own session would change the results.
    for (const char* v : {"BORVIX_HOTKEY", "BORVIX_TIER", "BORVIX_TOKEN", "BORVIX_DEBUG_ALLOW_SELF_CAPTURE"})
      ::unsetenv(v);
    {
      std::lock_guard lock(log_mutex());
      log_lines().clear();
    }
    set_log_sink(&capture_log);
    welcome = &shell.add_window("welcome");
    settings = &shell.add_window("settings");
    panel = &shell.add_window("panel");
    set_core_hooks(recording_hooks());
  }
  void TearDown() override {
    set_log_sink(nullptr);
    // The hooks hold a pointer to this fixture's shell, so they must be gone before it is
    // destroyed.
    set_core_hooks({});
    std::filesystem::remove_all(root_);
  }

  // Panel and theme hooks that only note what they were asked.
  CoreHooks recording_hooks() {
    CoreHooks h;
    // The hooks note in this shell whichever handle they are passed; a second FakeShell made by a
    // test does not receive their notes.
    auto* s = &shell;
    h.show_panel = [s](shell::AppHandle&, shell::Window& w, ScreenRect r) {
      s->note(fmt::format("hook.show_panel {} {},{},{},{}", w.label(), r.x, r.y, r.width, r.height));
    };
    h.unpark_panel = [s](shell::AppHandle&, shell::Window& w) { s->note("hook.unpark_panel " + w.label()); };
    h.dismiss_panel = [s](shell::AppHandle&, shell::Window& w) { s->note("hook.dismiss_panel " + w.label()); };
    h.follow_desktop_theme = [s](shell::AppHandle&, bool dark) {
      s->note(fmt::format("hook.follow_desktop_theme {}", dark ? "dark" : "light"));
    };
    return h;
  }

  // SetUp does not create this folder, so a test that writes here has to.
  std::filesystem::path config() const { return root_ / "config" / "com.tellarbow.borvix"; }

  std::filesystem::path root_;
  shell::FakeShell shell;
  // These point to windows the shell owns, and are set anew in SetUp.
  shell::FakeWindow* welcome = nullptr;
  shell::FakeWindow* settings = nullptr;
  shell::FakeWindow* panel = nullptr;
};

}  // namespace borvix::app::testing
