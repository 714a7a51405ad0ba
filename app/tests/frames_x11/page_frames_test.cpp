// The app's own pages in real translucent windows under X: after their layout
// moves (the welcome window as it starts, the main window switching sections,
// the panel as it grows and across captures), each window's pixels match the
// same page drawn afresh, so no stale copy of an earlier frame shows through.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/core_commands.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/core/shell_configuration.hpp"
#include "app/panel/panel_commands.hpp"
#include "app/settings/settings_commands.hpp"
#include "borvix/shell/builder.hpp"
#include "borvix/shell/ui_assets.hpp"
#include "frame_check.hpp"
#include "page_script.hpp"
#include "page_shell_test.hpp"

namespace borvix::app {
namespace {

using namespace std::chrono_literals;
using shell::test::FrameDiff;

// One checked frame: what was asked of the page and how the window compared.
struct Checked {
  std::string when;
  std::optional<FrameDiff> diff;
};

class PageFrames : public PageShellTest {
 protected:
  using Step = std::function<void(shell::AppHandle&, std::function<void()> next)>;

  PageFrames() : PageShellTest("framestest") {}
  void SetUp() override {
    PageShellTest::SetUp();
    register_core_commands(commands_);
    register_settings_commands(commands_);
    register_panel_commands(commands_);
  }

  // Shows `label`'s window, then runs `steps` in order.
  int run(const std::string& label, std::vector<Step> steps) {
    steps_.assign(steps.begin(), steps.end());
    auto b = builder();
    b.assets(shell::AssetTable::from_embedded(embedded::ui_assets()));
    b.windows(window_configs());
    b.invoke_handler([this](shell::AppHandle& app, shell::InvokeRequest request) {
      if (hold_ && hold_(request)) {
        held_.push_back(std::move(request));
        return;
      }
      (void)commands_.invoke(app, request);
    });
    b.setup([this, label](shell::AppHandle& app) -> TextResult<void> {
      (void)app.get_window(label)->show();
      label_ = label;
      next(app);
      return {};
    });
    return run_shell(b, std::chrono::seconds(90));
  }

  void next(shell::AppHandle& app) {
    if (steps_.empty()) {
      app.request_exit(0);
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step(app, [this, &app] { next(app); });
  }

  std::optional<shell::test::ShownView> shown() {
    return shell::test::find_shown_view(label_ == "panel" ? "index.html" : label_ + ".html");
  }

  // Waits for `ready` (a script) in the shown page, then for the window to
  // match the page drawn afresh; records the comparison under `when`.
  Step check(std::string when, std::string ready = "document.readyState === 'complete'") {
    return [this, when, ready](shell::AppHandle& app, std::function<void()> next) {
      auto view = shown();
      if (!view) {
        checked_.push_back({when + " (window not shown)", std::nullopt});
        return app.request_exit(1);
      }
      await_page(view->view, ready, 20s, [this, when, view, next, &app](bool ready) {
        if (!ready) {
          checked_.push_back({when + " (the page never got there)", std::nullopt});
          return app.request_exit(1);
        }
        shell::test::await_match_with_fresh(*view, 10s, [this, when, next](std::optional<FrameDiff> d) {
          checked_.push_back({when, d});
          next();
        });
      });
    };
  }

  Step emit(std::string label, std::string event, nlohmann::json payload) {
    return [label, event, payload](shell::AppHandle& app, std::function<void()> next) {
      (void)app.emit_to(label, event, payload);
      next();
    };
  }

  void expect_all_matched(std::size_t steps) {
    ASSERT_EQ(checked_.size(), steps);
    for (const auto& c : checked_) {
      ASSERT_TRUE(c.diff.has_value()) << c.when << ": the window or its snapshot could not be read";
      EXPECT_TRUE(c.diff->matches()) << c.when << ": " << c.diff->differing << " pixels off by up to "
                                     << c.diff->largest << " from the page drawn afresh";
    }
  }

  std::deque<Step> steps_;
  std::string label_;
  std::function<bool(const shell::InvokeRequest&)> hold_;
  std::vector<shell::InvokeRequest> held_;
  std::vector<Checked> checked_;
};

TEST_F(PageFrames, TheWelcomeWindowAsItStarts) {
  // The theme's state (and with it the hotkey line) arrives after the first frame, as it does at start.
  bool holding = true;
  hold_ = [&holding](const shell::InvokeRequest& r) {
    return holding && r.window_label == "welcome" && r.command == "settings_state";
  };
  const int code = run("welcome", {check("first frame"),
                                   [&](shell::AppHandle& app, std::function<void()> next) {
                                     holding = false;
                                     for (auto& r : held_) (void)commands_.invoke(app, r);
                                     held_.clear();
                                     next();
                                   },
                                   check("with the hotkey line", "!document.getElementById('hotkey-line').hidden")});
  ASSERT_EQ(code, 0) << "timed out";
  expect_all_matched(2);
}

TEST_F(PageFrames, TheMainWindowSwitchingSections) {
  std::vector<Step> steps{check("first section")};
  for (const char* section : {"appearance", "general", "capture", "account", "appearance"}) {
    steps.push_back(emit("settings", "borvix://section", section));
    steps.push_back(
        check(std::string("section ") + section, std::string("!document.getElementById('") + section + "').hidden"));
  }
  const int code = run("settings", std::move(steps));
  ASSERT_EQ(code, 0) << "timed out";
  expect_all_matched(6);
}

TEST_F(PageFrames, ThePanelAsItGrowsAndAcrossCaptures) {
  const std::string long_answer =
      "## What this shows\n\nThe equation $x^2 + 1 = 0$ has no real roots.\n\n"
      "- Over the reals the square is never negative.\n- Over the complex numbers, $x = \\pm i$.\n\n"
      "```python\nimport cmath\nprint(cmath.sqrt(-1))\n```\n\nEach step moves what the panel shows.\n";
  const nlohmann::json done = {{"allowance", nullptr}, {"credits_remaining", 9}, {"first_token_ms", 40},
                               {"input_tokens", 10},   {"output_tokens", 20},    {"total_ms", 400}};
  auto capture = [](std::string question) {
    return [question](shell::AppHandle& app, std::function<void()> next) {
      announce_capturing(app, {{"width", 400}, {"height", 200}, {"kib", 12}, {"question", question}},
                         ScreenRect{300, 200, 400, 200});
      next();
    };
  };
  std::vector<Step> steps{capture("what is this?"), check("asked")};
  // The answer arrives in pieces; the panel grows with it.
  for (std::size_t at = 0; at < long_answer.size(); at += 60) {
    steps.push_back(emit("panel", "borvix://delta", {{"first_token_ms", 40}, {"text", long_answer.substr(at, 60)}}));
    if (at == 120) steps.push_back(check("growing", "document.getElementById('waiting').hidden"));
  }
  steps.push_back(emit("panel", "borvix://done", done));
  steps.push_back(check("first answer", "document.getElementById('footer').textContent !== ''"));
  // The next capture hides the panel first, then shows it with the new conversation.
  steps.push_back([](shell::AppHandle& app, std::function<void()> next) {
    (void)app.get_window("panel")->hide();
    next();
  });
  steps.push_back(capture("and this one?"));
  steps.push_back(emit("panel", "borvix://delta", {{"first_token_ms", 30}, {"text", "A shorter answer."}}));
  steps.push_back(emit("panel", "borvix://done", done));
  steps.push_back(check("second capture", "document.getElementById('footer').textContent !== ''"));
  const int code = run("panel", std::move(steps));
  ASSERT_EQ(code, 0) << "timed out";
  expect_all_matched(4);
}

}  // namespace
}  // namespace borvix::app
