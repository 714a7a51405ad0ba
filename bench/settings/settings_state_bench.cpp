// Main-thread cost of what every window asks at start and the main window asks
// again on each change: the settings-state document, built fresh from the
// files each time; and a theme pick and a zoom chord from the command to the
// emitted event.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/settings_store.hpp"
#include "app/settings/settings_state.hpp"
#include "app/settings/ui_scale.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "app/theme/theme_changes.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/common/log.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace {

using namespace borvix;

class Waker : public capture::LoopWaker {
 public:
  bool wake() override { return true; }
};

void quiet(std::string_view) {}

// A private settings folder; the capture thread's inbox open (and drained)
// so the setters reach it as in the app; diagnostics dropped.
struct Folder {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("borvix-settings-bench-" + std::to_string(::getpid()));
  Folder() {
    std::filesystem::remove_all(root);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    app::store_desktop_scheme(app::kSchemeDark);
    auto& inbox = capture::capture_inbox();
    if (!inbox.started()) inbox.publish_waker(std::make_shared<Waker>());
    set_log_sink(&quiet);
  }
  ~Folder() {
    (void)capture::capture_inbox().take_all();
    set_log_sink(nullptr);
    std::filesystem::remove_all(root);
  }
  void put(const char* name, const char* text) {
    auto dir = app::config_dir();
    std::ofstream(*dir / name) << text;
  }
};

void BM_SettingsStateFreshInstall(benchmark::State& state) {
  Folder folder;
  shell::FakeShell shell;
  for (const char* label : {"welcome", "settings", "panel"}) shell.add_window(label);
  for (auto _ : state) benchmark::DoNotOptimize(app::settings_state(shell));
}
BENCHMARK(BM_SettingsStateFreshInstall);

void BM_SettingsStateEveryFileSet(benchmark::State& state) {
  Folder folder;
  for (auto [name, text] : {std::pair{"theme", "nord"}, {"stream-speed", "4"}, {"transparency", "20"}, {"ui-scale", "130"},
                            {"archive", "off"}, {"copy-numbers", "on"}, {"always-on-top", "on"},
                            {"panel-screenshottable", "off"}, {"token", "tok"}})
    folder.put(name, text);
  shell::FakeShell shell;
  for (const char* label : {"welcome", "settings", "panel"}) shell.add_window(label);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = app::settings_state(shell).dump().size();
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SettingsStateEveryFileSet);

void BM_SetTheme(benchmark::State& state) {
  Folder folder;
  shell::FakeShell shell;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::set_theme(shell, (++i & 1) ? "nord" : "dracula"));
    if ((i & 1023) == 0) {
      state.PauseTiming();
      shell.clear_journal();
      (void)capture::capture_inbox().take_all();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SetTheme);

void BM_NudgeUiScale(benchmark::State& state) {
  Folder folder;
  shell::FakeShell shell;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(app::nudge_ui_scale(shell, (++i & 1) ? 1 : -1));
}
BENCHMARK(BM_NudgeUiScale);

}  // namespace
