// The app's own pages laid out in real windows under X, sized as the program
// sizes them at the default UI scale: the welcome page fits its fixed window,
// and a section of the main window opens at its top.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/core/core_commands.hpp"
#include "app/core/shell_configuration.hpp"
#include "app/panel/panel_commands.hpp"
#include "app/panel/panel_sizing.hpp"
#include "app/settings/settings_commands.hpp"
#include "borvix/shell/builder.hpp"
#include "borvix/shell/ui_assets.hpp"
#include "frame_check.hpp"
#include "page_script.hpp"
#include "page_shell_test.hpp"

namespace borvix::app {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kDefaultScale = 100;

class PageLayoutX11 : public PageShellTest {
 protected:
  PageLayoutX11() : PageShellTest("layouttest") {}
  void SetUp() override {
    PageShellTest::SetUp();
    register_core_commands(commands_);
    register_settings_commands(commands_);
    register_panel_commands(commands_);
  }

  // Sizes the windows for the default scale as start-up does, shows `label`'s
  // window, waits for `ready` in its page, then hands the page's answer to
  // `measure` to `measured`; exits 1 when the page never got ready.
  int measure(const std::string& label, const std::string& ready, const std::string& measure) {
    auto b = builder();
    b.assets(shell::AssetTable::from_embedded(embedded::ui_assets()));
    b.windows(window_configs());
    b.invoke_handler([this](shell::AppHandle& app, shell::InvokeRequest request) {
      if (!commands_.invoke(app, request)) request.resolver.resolve(nullptr);
    });
    b.setup([this, label, ready, measure](shell::AppHandle& app) -> TextResult<void> {
      resize_windows_to_scale(app, kDefaultScale);
      (void)app.get_window(label)->show();
      auto view = shell::test::find_shown_view(label + ".html");
      if (!view) {
        app.request_exit(1);
        return {};
      }
      await_page(view->view, ready, 30s, [this, &app, view, measure](bool is_ready) {
        if (!is_ready) return app.request_exit(1);
        evaluate_page(view->view, measure, [this, &app](std::optional<std::string> answer) {
          if (answer) measured_ = nlohmann::json::parse(*answer, nullptr, false);
          app.request_exit(0);
        });
      });
      return {};
    });
    return run_shell(b, std::chrono::seconds(60));
  }

  nlohmann::json measured_;
};

// The welcome window's size is fixed, so its page must fit it: the first
// thing a new user sees should need no scrollbar.
TEST_F(PageLayoutX11, TheWelcomePageFitsItsWindowAtTheDefaultScale) {
  // Laid out in full: the window at its page size, the fonts in, and the
  // hotkey line (which comes with the settings state) shown.
  const std::string ready = R"JS(
    document.readyState === 'complete' && document.fonts.status === 'loaded' &&
    Math.abs(innerWidth - 460) <= 1 && Math.abs(innerHeight - 500) <= 1 &&
    !document.getElementById('hotkey-line').hidden
  )JS";
  // How far down the page's content reaches, against the window's height:
  // the main area scrolls once its content reaches past the window.
  const std::string overflow = R"JS(
    (() => {
      const main = document.getElementById('main');
      const shown = Array.from(main.children).filter((e) => e.getClientRects().length > 0);
      const last = shown[shown.length - 1].getBoundingClientRect().bottom;
      return JSON.stringify({
        content_bottom: last + main.scrollTop + parseFloat(getComputedStyle(main).paddingBottom),
        window_height: innerHeight,
        page: [document.documentElement.scrollHeight, document.documentElement.clientHeight],
      });
    })()
  )JS";
  ASSERT_EQ(measure("welcome", ready, overflow), 0) << "the welcome page never got ready";
  ASSERT_TRUE(measured_.is_object()) << "the page did not answer";
  EXPECT_LE(measured_["content_bottom"].get<double>(), measured_["window_height"].get<double>())
      << "the welcome page's content reaches past its window: " << measured_.dump();
  EXPECT_LE(measured_["page"][0].get<int>(), measured_["page"][1].get<int>()) << measured_.dump();
}

// The sections share one scroll box; "Report a bug" opened after another
// section was read to its end must still start at its top.
TEST_F(PageLayoutX11, ASectionOpensAtItsTop) {
  // The state has arrived and the General section, shown and scrolled to
  // its end, is taller than the pane.
  const std::string ready = R"JS(
    (() => {
      const pane = document.getElementById('pane');
      if (document.readyState !== 'complete' || !document.getElementById('themes').children.length) return false;
      document.querySelector('.tab[data-section="general"]').click();
      pane.scrollTop = pane.scrollHeight;
      return pane.scrollTop > 0;
    })()
  )JS";
  const std::string opened = R"JS(
    (() => {
      const pane = document.getElementById('pane');
      const before = pane.scrollTop;
      document.querySelector('.tab[data-section="report"]').click();
      return JSON.stringify({
        before: before,
        report_shown: !document.getElementById('report').hidden,
        report_overflows: pane.scrollHeight > pane.clientHeight,
        after: pane.scrollTop,
      });
    })()
  )JS";
  ASSERT_EQ(measure("settings", ready, opened), 0) << "the General section never scrolled";
  ASSERT_TRUE(measured_.is_object()) << "the page did not answer";
  ASSERT_TRUE(measured_["report_shown"].get<bool>()) << measured_.dump();
  // Otherwise the pane could not hold a scroll position for it to keep.
  ASSERT_TRUE(measured_["report_overflows"].get<bool>()) << measured_.dump();
  EXPECT_EQ(measured_["after"].get<double>(), 0) << "Report a bug opened scrolled down: " << measured_.dump();
}

}  // namespace
}  // namespace borvix::app
