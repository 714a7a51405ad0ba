// The main window's hotkey recorder in a real web view under X, with the
// program's own embedded pages: keys pressed through the X server (xdotool)
// reach the page as WebKitGTK reports them, and the chord the page sends is
// the one the hotkey grammar binds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/core/command_table.hpp"
#include "app/core/core_hooks.hpp"
#include "app/core/shell_configuration.hpp"
#include "app/settings/settings_commands.hpp"
#include "app/tests/real_shell_run.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "borvix/capture/hotkey_spec.hpp"
#include "borvix/shell/builder.hpp"
#include "borvix/shell/ui_assets.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;

shell::WindowConfig main_window() {
  for (auto& c : window_configs())
    if (c.label == "settings") return c;
  return {};
}

class HotkeyRecorderX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("borvix-recorder-x11-" + std::to_string(::getpid()));
    fs::remove_all(config_);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::unsetenv("BORVIX_HOTKEY");
    set_core_hooks({});
    register_settings_commands(commands_);
    store_desktop_scheme(kSchemeDark);
  }
  void TearDown() override {
    if (presser_.joinable()) presser_.join();
    fs::remove_all(config_);
  }

  // Runs the main window's page until it asks to bind a hotkey, or 40 s pass;
  // `keys` are pressed once the recorder's field has the keyboard.
  int record(const std::string& keys) {
    shell::ShellBuilder b("com.tellarbow.borvix.recordertest." + std::to_string(::getpid()));
    b.assets(shell::AssetTable::from_embedded(embedded::ui_assets()));
    b.windows({main_window()});
    b.setup([](shell::AppHandle& app) -> TextResult<void> {
      if (auto* w = app.get_window("settings")) {
        (void)w->show();
        (void)w->set_focus();
      }
      return {};
    });
    b.invoke_handler([this, keys](shell::AppHandle& app, shell::InvokeRequest request) {
      const std::string& cmd = request.command;
      if (cmd == "settings_state" && !asked_for_section_) {
        // The page has run its scripts: open the Capture section, which focuses the field.
        asked_for_section_ = true;
        (void)app.emit_to("settings", "borvix://section", "capture");
      }
      if (cmd == "recording_hotkey") {
        const bool active = request.args.value("active", false);
        request.resolver.resolve(nullptr);
        if (active && !presser_.joinable()) {
          presser_ = std::thread([keys] {
            // The window must hold the X keyboard focus before the keys go out.
            const std::string line =
                "w=$(xdotool search --sync --onlyvisible --name '^Borvix$' | head -1) && "
                "xdotool windowactivate --sync \"$w\" && xdotool key " + keys + " && xdotool key Return";
            (void)std::system(line.c_str());
          });
        }
        return;
      }
      if (cmd == "set_hotkey") {
        bound_spec_ = request.args.value("spec", "");
        request.resolver.resolve(nullptr);
        app.request_exit(0);
        return;
      }
      if (!commands_.invoke(app, request)) request.resolver.resolve(nullptr);
    });
    return testing::run_real_shell(b, app_);
  }

  fs::path config_;
  CommandTable commands_{[](std::function<void()> f) {
    f();
    return true;
  }};
  bool asked_for_section_ = false;
  std::string bound_spec_;
  std::thread presser_;
  std::unique_ptr<shell::App> app_;
};

// WebKitGTK reports the Super key as a key of its own ("Super", "OSLeft")
// and sets no modifier flag for it: the chord must still carry Win.
TEST_F(HotkeyRecorderX11, SuperShiftQIsRecordedWithWin) {
  ASSERT_EQ(record("super+shift+q"), 0) << "timed out";
  EXPECT_EQ(bound_spec_, "shift+win+q");
  auto parsed = capture::parse_hotkey_spec(bound_spec_);
  ASSERT_TRUE(parsed) << capture::message(parsed.error());
  EXPECT_TRUE(capture::same_hotkey(bound_spec_, capture::kDefaultHotkey));
}

// Alt pressed after Shift reaches the page as the key "Meta" with the Meta
// flag set; it is still the Alt key, not Win.
TEST_F(HotkeyRecorderX11, AltAfterShiftStaysAlt) {
  ASSERT_EQ(record("shift+alt+k"), 0) << "timed out";
  EXPECT_EQ(bound_spec_, "alt+shift+k");
}

}  // namespace
}  // namespace borvix::app
