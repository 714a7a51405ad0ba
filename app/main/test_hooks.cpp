/*
 * Scans a later launch's arguments for a test switch and acts on the first one it recognises,
 * inside the running instance. The return value tells the launch handler in app_main whether to
 * skip its normal argument handling. The report is written before returning, while a page probe
 * may write its file later.
 */
#include "app/main/test_hooks.hpp"

#ifdef BORVIX_TEST_HOOKS
#include <nlohmann/json.hpp>

#include "app/core/settings_store.hpp"
#include "app/core/tray.hpp"
#include "app/main/test_page_probe.hpp"

namespace borvix::app {

namespace {
constexpr std::string_view kReport = "--test-report=";
constexpr std::string_view kQuit = "--test-quit";
constexpr std::string_view kPanel = "--test-panel=";
constexpr std::string_view kSettings = "--test-settings=";
}  // namespace

bool handle_test_launch(shell::AppHandle& app, const shell::LaunchRequest& request) {
  // Starts at 1 because argv[0] is by convention the program's name.
  for (std::size_t i = 1; i < request.argv.size(); ++i) {
    std::string_view arg = request.argv[i];
    if (arg == kQuit) {
      on_tray_menu_event(app, kTrayQuitItem);
      return true;
    }
    if (arg.starts_with(kPanel)) {
      probe_panel_page(std::string(arg.substr(kPanel.size())));
      return true;
    }
    if (arg.starts_with(kSettings)) {
      probe_settings_page(std::string(arg.substr(kSettings.size())));
      return true;
    }
    if (arg.starts_with(kReport)) {
      // A label without a window gets no entry, so tests must read a missing key as "no such
      // window".
      nlohmann::json windows = nlohmann::json::object();
      for (const char* label : {"welcome", "settings", "panel"})
        if (auto* w = app.get_window(label))
          windows[label] = {{"visible", w->is_visible()}, {"minimized", w->is_minimized()}};
      nlohmann::json report = {{"windows", windows}, {"tray", app.tray_by_id(kTrayId) != nullptr}};
      (void)write_file_atomically(std::string(arg.substr(kReport.size())), report.dump());
      return true;
    }
  }
  return false;
}

}  // namespace borvix::app
#endif
