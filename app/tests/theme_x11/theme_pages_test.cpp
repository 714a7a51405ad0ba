// The shared theme script in real web views under X: the first frame of a
// page has the cached palette, a theme change repaints all three windows, and
// the UI-scale chord pressed in one window scales every window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "app/settings/settings_commands.hpp"
#include "app/settings/ui_scale.hpp"
#include "app/theme/theme_changes.hpp"
#include "borvix/shell/builder.hpp"
#include "page_shell_test.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector and no error, so a wrong path shows up later
// as a page that does not work.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Serves the real theme.css and theme.js from the source tree beside the probe page, so the tests
// exercise the shipped script at run time.
shell::AssetTable probe_assets() {
  shell::AssetTable t;
  const fs::path src = BORVIX_SOURCE_DIR;
  t.add_plain("/theme.css", file_bytes(src / "ui/theme.css"));
  t.add_plain("/theme.js", file_bytes(src / "ui/theme.js"));
  t.add_plain("/probe.html", file_bytes(src / "app/tests/theme_x11/pages/probe.html"));
  t.add_plain("/probe.js", file_bytes(src / "app/tests/theme_x11/pages/probe.js"));
  return t;
}

// All windows load the same page, and the label alone tells their reports apart.
shell::WindowConfig probe_window(const std::string& label, double w, double h) {
  shell::WindowConfig c;
  c.label = label;
  c.page = "probe.html";
  c.title = "theme probe";
  c.size = {w, h};
  c.decorations = false;
  return c;
}

// One probe_ call from a page: the window it came from and the arguments it sent.
struct Report {
  std::string label;
  nlohmann::json args;
};

// The pages report back by invoking commands whose names begin with probe_. Each report is stored,
// answered and then handed to the test's callback, which moves the scenario on. Any other command
// goes to the real settings commands, so the theme script talks to the code it would meet in the
// app.
class ThemePages : public PageShellTest {
 protected:
  ThemePages() : PageShellTest("themetest") {}
  void SetUp() override {
    PageShellTest::SetUp();
    register_settings_commands(commands_);
  }

  // Runs the app until `on_report` asks it to end, or 40 s pass.
  int run(std::function<void(shell::AppHandle&, const std::string& what, const Report&)> on_report) {
    auto b = builder();
    b.assets(probe_assets());
    b.windows({probe_window("welcome", 460, 500), probe_window("settings", 880, 620), probe_window("panel", 460, 340)});
    b.invoke_handler([this, on_report](shell::AppHandle& app, shell::InvokeRequest request) {
      if (request.command.rfind("probe_", 0) == 0) {
        Report r{request.window_label, request.args};
        // Stored before the callback runs, so a count of 3 there includes the report being
        // handled.
        reports_[request.command].push_back(r);
        // Answered first, because the callback may end the app and the page's call would be left
        // open.
        request.resolver.resolve(nullptr);
        on_report(app, request.command, r);
        return;
      }
      (void)commands_.invoke(app, request);
    });
    return run_shell(b, std::chrono::seconds(40));
  }

  // A name that was never reported gives an empty list, so a size check fails plainly.
  std::vector<Report>& reports(const std::string& what) { return reports_[what]; }

  std::map<std::string, std::vector<Report>> reports_;
};

// The steps are chained by reports: the third start sets the theme, the third theme report reloads
// the welcome page, and that page's next first frame ends the run. A step that never comes leaves
// the app running until the time limit.
TEST_F(ThemePages, ThemeChangeRepaintsEveryWindowAndTheNextFirstFrameHasIt) {
  bool reloaded = false;
  const int code = run([&](shell::AppHandle& app, const std::string& what, const Report& r) {
    if (what == "probe_started" && reports(what).size() == 3) {
      ASSERT_TRUE(set_theme(app, "nord"));
    }
    if (what == "probe_theme" && reports(what).size() == 3 && !reloaded) {
      // Marks that later first frames from welcome belong to the reload, since the page also
      // reported one when it first loaded.
      reloaded = true;
      (void)app.emit_to("welcome", "test://reload", nullptr);
    }
    if (what == "probe_first" && r.label == "welcome" && reloaded) app.request_exit(0);
  });
  ASSERT_EQ(code, 0) << "timed out";

  for (const auto& r : reports("probe_started")) {
    EXPECT_EQ(r.args["theme"], "dark") << r.label;
    // This is #1b1e24, the dark theme's --bg, with an alpha of 0.97.
    EXPECT_EQ(r.args["bg"], "rgba(27, 30, 36, 0.97)") << r.label << ": the default transparency thins the ground";
  }
  std::set<std::string> repainted;
  for (const auto& r : reports("probe_theme")) {
    // This is #2e3440, the --bg of nord, with the same alpha.
    EXPECT_EQ(r.args["bg"], "rgba(46, 52, 64, 0.97)") << r.label;
    repainted.insert(r.label);
  }
  EXPECT_EQ(repainted, (std::set<std::string>{"welcome", "settings", "panel"}));
  // Three first loads and one reload, so the last entry is the reloaded page.
  ASSERT_EQ(reports("probe_first").size(), 4u);
  EXPECT_EQ(reports("probe_first").back().args["bg"], "rgba(46, 52, 64, 0.97)")
      << "the reloaded page's first frame is painted from the cache, before it asks the core";
}

// Sizes are taken when all three pages have started and again when all three have reported the new
// scale. The key goes to the settings window only, so growth in the other two shows that the
// change was passed on.
TEST_F(ThemePages, ZoomChordInOneWindowScalesEveryWindow) {
  std::map<std::string, shell::PhysicalSize> before, after;
  std::atomic<bool> scaled{false};
  std::thread presser;
  const int code = run([&](shell::AppHandle& app, const std::string& what, const Report& r) {
    (void)r;
    if (what == "probe_started" && reports(what).size() == 3) {
      for (const char* label : {"welcome", "settings", "panel"})
        if (auto size = app.get_window(label)->inner_size()) before[label] = *size;
      auto* settings = app.get_window("settings");
      (void)settings->show();
      (void)settings->set_focus();
      // Runs on its own thread so that this callback can return while the key presses are waited
      // for and retried.
      presser = std::thread([&scaled] {
        // A real key press through the X server, retried until the window has the focus.
        for (int i = 0; i < 20 && !scaled.load(); ++i) {
          // Waiting before the first press gives the window time to take the focus. Twenty rounds
          // of half a second come to about 10 s, well within the 40 s limit.
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          // The flag is read again after the sleep because another press would scale past the 110
          // expected below.
          if (!scaled.load()) (void)std::system("xdotool key --clearmodifiers ctrl+equal");
        }
      });
    }
    if (what == "probe_scale" && reports(what).size() == 3) {
      scaled = true;
      for (const char* label : {"welcome", "settings", "panel"})
        if (auto size = app.get_window(label)->inner_size()) after[label] = *size;
      app.request_exit(0);
    }
  });
  // Joined before any assertion can return: destroying a joinable thread ends the process, and the
  // thread still uses the local flag.
  if (presser.joinable()) presser.join();
  ASSERT_EQ(code, 0) << "timed out";

  std::set<std::string> told;
  for (const auto& r : reports("probe_scale")) {
    EXPECT_EQ(r.args["percent"], 110) << r.label;
    told.insert(r.label);
  }
  EXPECT_EQ(told, (std::set<std::string>{"welcome", "settings", "panel"}));
  for (const char* label : {"welcome", "settings", "panel"}) {
    // Needed before the comparison, as operator[] would quietly insert a size for a missing label.
    ASSERT_TRUE(before.count(label) && after.count(label)) << label;
    EXPECT_GT(after[label].width, before[label].width) << label << " grew with the scale";
  }
  std::ifstream file(config_ / "com.tellarbow.borvix" / "ui-scale");
  // The file holds the bare digits, with no percent sign or line break.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "110");
  EXPECT_EQ(ui_scale_percent(), 110);
}

}  // namespace
}  // namespace borvix::app
