#pragma once
// Builds a shell over the test pages and runs it with a watchdog, recording
// what the pages report through invoke.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "borvix/shell/builder.hpp"

namespace borvix::embedded {
std::span<const shell::EmbeddedAsset> shell_test_pages();
}

namespace borvix::shell::test {

struct Report {
  std::string command;
  nlohmann::json args;
  std::string label;
};

struct Harness {
  std::string identifier;
  std::vector<Report> reports;  // main thread only
  // Called on the main thread after each report is recorded.
  std::function<void(AppHandle&, const Report&)> on_report;
  // Sees each call first, on the main thread; true when it took the call.
  std::function<bool(AppHandle&, InvokeRequest&)> intercept;
  std::vector<RunEvent::Kind> run_events;
  bool timed_out = false;

  Harness();
  ShellBuilder builder();
  // Builds and runs; ends with code 99 when the watchdog fires.
  int run(ShellBuilder& b, std::chrono::seconds watchdog = std::chrono::seconds(30));
  const Report* find(const std::string& command) const;
  std::size_t count(const std::string& command) const;

  std::unique_ptr<App> app;
};

WindowConfig window(const std::string& label, const std::string& page, const std::string& title = "shell test");
// One frameless window, "panel", as the app's panel is.
WindowConfig frameless_panel(const std::string& page, const std::string& title = "shell test");

// Whether an XEmbed tray owns its selection on screen 0.
bool tray_host_present();

// Runs a command line; its standard output.
std::string command_output(const std::string& command_line);

}  // namespace borvix::shell::test
