// The main window's hotkey recorder in a real web view under X, with the
// program's own embedded pages: keys pressed through the X server (xdotool)
// reach the page as WebKitGTK reports them, and the chord the page sends is
// the one the hotkey grammar binds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app/core/shell_configuration.hpp"
#include "app/settings/settings_commands.hpp"
#include "borvix/capture/hotkey_spec.hpp"
#include "borvix/shell/builder.hpp"
#include "borvix/shell/ui_assets.hpp"
#include "page_shell_test.hpp"

namespace borvix::app {
namespace {

shell::WindowConfig main_window() {
  for (auto& c : window_configs())
    if (c.label == "settings") return c;
  return {};
}

class HotkeyRecorderX11 : public PageShellTest {
 protected:
  HotkeyRecorderX11() : PageShellTest("recordertest") {}
  void SetUp() override {
    PageShellTest::SetUp();
    ::unsetenv("BORVIX_HOTKEY");
    register_settings_commands(commands_);
  }
  void TearDown() override {
    if (presser_.joinable()) presser_.join();
    PageShellTest::TearDown();
  }

  // Runs the main window's page until it asks to bind a hotkey, or 40 s pass;
  // `keys` are pressed once the recorder's field has the keyboard.
  int record(const std::string& keys) {
    shell::ShellBuilder b = builder();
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
    return run_shell(b, std::chrono::seconds(40));
  }

  bool asked_for_section_ = false;
  std::string bound_spec_;
  std::thread presser_;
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
