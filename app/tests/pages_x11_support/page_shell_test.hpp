#pragma once
// A fixture for display tests that run pages in real web views over the
// app's own commands: a private settings folder, the capture inbox started,
// the panel's hooks in place, the glide on threads the fixture joins, and the
// dark desktop scheme; the shell built with a watchdog that ends the run with
// code 99.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/command_table.hpp"
#include "borvix/shell/builder.hpp"

namespace borvix::app {

class PageShellTest : public ::testing::Test {
 protected:
  // `name` tells this suite's settings folder and shell identifier apart.
  explicit PageShellTest(std::string name) : name_(std::move(name)) {}
  void SetUp() override;
  void TearDown() override;

  shell::ShellBuilder builder() const;
  // Builds `b` and runs it until the app exits or `watchdog` passes.
  int run_shell(shell::ShellBuilder& b, std::chrono::seconds watchdog);

  std::filesystem::path config_;
  // The commands run at once on the calling thread.
  CommandTable commands_{[](std::function<void()> f) {
    f();
    return true;
  }};
  std::unique_ptr<shell::App> app_;

 private:
  std::string name_;
  // The glide's threads, started on the main thread and joined before the app goes.
  std::vector<std::thread> glides_;
};

}  // namespace borvix::app
