// Ordinary use for a while, then quiet: the main window's sections clicked
// through and the window closed again and again, chats archived, opened,
// removed and cleared, the hotkey recorder pressed and escaped. Each replay
// ends with a quiet in which the web engine lets go of what it held, and the
// program must still be there and still answer its pages. The sanitizer build
// of the program is where memory faults of these flows show at once.
//
// BORVIX_LONG_USE_CYCLES and BORVIX_LONG_USE_QUIET_S lengthen the replays
// (a few cycles and 20 s by default, as CI runs them); by hand, 30 and 120
// replay what a user does in a long session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app_session.hpp"

namespace borvix::e2e {
namespace {

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

int cycles(int fallback) { return setting("BORVIX_LONG_USE_CYCLES", fallback); }

// A later launch shows the main window; its page's state once it has drawn a section.
nlohmann::json show_main_window(AppSession& s) {
  nlohmann::json state;
  if (!s.show_main_window()) return nullptr;
  eventually(
      [&] {
        state = s.main_window();
        return state.is_object() && state["section"].is_string();
      },
      20s, 200ms);
  return state;
}

// Quiet for longer than the web engine keeps its shared script context (ten
// seconds), then proof of life: the program runs and its pages still answer.
void quiet_then_alive(AppSession& s, const char* replay) {
  std::this_thread::sleep_for(std::chrono::seconds(setting("BORVIX_LONG_USE_QUIET_S", 20)));
  ASSERT_TRUE(s.app_running()) << replay << ": the program died\n" << s.log();
  ASSERT_TRUE(show_main_window(s)["section"].is_string()) << replay << s.log();
  ASSERT_TRUE(s.click_main_window_section("usage")) << replay;
  EXPECT_TRUE(eventually([&] { return s.main_window().value("section", "") == "usage"; }, 10s, 100ms)) << replay;
  EXPECT_TRUE(s.app_running()) << replay << s.log();
}

// Clicks the sections one after another, as quickly as a user does.
void click_through_sections(AppSession& s, const nlohmann::json& state) {
  ASSERT_TRUE(state.is_object() && state["section"].is_string()) << state.dump();
  for (const char* section : {"account", "usage", "archive", "appearance", "general", "report", "account"}) {
    ASSERT_TRUE(s.click_main_window_rect(state, state["tabs"][section])) << section;
    std::this_thread::sleep_for(300ms);
  }
}

// A question about the known window's text, answered, and the panel closed.
void ask_and_close(AppSession& s, const Geometry& region, const std::string& question) {
  ASSERT_TRUE(s.open_overlay()) << s.log();
  s.drag_and_send(region, question);
  auto state = s.settled_panel(1);
  ASSERT_TRUE(AppSession::settled(state, 1)) << state.dump() << s.log();
  ASSERT_TRUE(s.click_panel_element("close"));
  ASSERT_TRUE(eventually([&] { return !s.visible_panel().has_value(); })) << s.log();
}

// Clicks a button that asks first, twice: once to arm it, once to confirm.
bool click_twice(AppSession& s, const std::string& name) {
  for (int i = 0; i < 2; ++i) {
    if (!s.click_main_window_element(name)) return false;
    std::this_thread::sleep_for(300ms);
  }
  return true;
}

Geometry region_of(const Geometry& known) {
  const Geometry box = AppSession::text_box();
  return {known.x + box.x, known.y + box.y, box.width, box.height};
}

TEST(LongUse, MainWindowSectionsOpenedAndClosedThenQuiet) {
  AppSession s;
  ASSERT_TRUE(s.start_service());
  ASSERT_TRUE(s.start_app()) << s.log();
  for (int i = 0, n = cycles(6); i < n; ++i) {
    click_through_sections(s, show_main_window(s));
    ASSERT_TRUE(s.close_main_window()) << "cycle " << i;
    ASSERT_TRUE(s.app_running()) << "cycle " << i << s.log();
  }
  quiet_then_alive(s, "sections");
}

TEST(LongUse, ChatsArchivedOpenedRemovedAndClearedThenQuiet) {
  AppSession s;
  auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();
  const Geometry region = region_of(*known);
  for (int i = 0, n = cycles(3); i < n; ++i) {
    ask_and_close(s, region, "first of cycle " + std::to_string(i));
    ask_and_close(s, region, "second of cycle " + std::to_string(i));
    ASSERT_TRUE(show_main_window(s)["section"].is_string()) << "cycle " << i << s.log();
    ASSERT_TRUE(s.click_main_window_section("archive"));
    ASSERT_TRUE(eventually([&] { return s.main_window().value("archive_rows", 0) >= 2; }, 10s, 100ms))
        << "cycle " << i << s.main_window().dump();
    ASSERT_TRUE(s.click_main_window_element("archive-open-first"));
    ASSERT_TRUE(eventually([&] { return s.visible_panel().has_value(); })) << "cycle " << i << s.log();
    ASSERT_TRUE(click_twice(s, "archive-remove-first"));
    ASSERT_TRUE(s.click_main_window_element("archive-open-first"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(click_twice(s, "archive-clear"));
    // The second clearing finds the list empty and its button hidden, as a user would.
    if (s.main_window()["rects"]["archive-clear"].is_object()) {
      ASSERT_TRUE(click_twice(s, "archive-clear"));
    }
    // The main window first: it may lie over the panel's close button.
    ASSERT_TRUE(s.close_main_window());
    if (s.visible_panel()) {
      ASSERT_TRUE(s.click_panel_element("close"));
      ASSERT_TRUE(eventually([&] { return !s.visible_panel().has_value(); })) << s.log();
    }
    ASSERT_TRUE(s.app_running()) << "cycle " << i << s.log();
  }
  quiet_then_alive(s, "archive");
}

TEST(LongUse, HotkeyRecorderPressedAndEscapedThenALongQuestionThenQuiet) {
  AppSession s;
  auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();
  for (int i = 0, n = cycles(2); i < n; ++i) {
    ASSERT_TRUE(show_main_window(s)["section"].is_string()) << s.log();
    ASSERT_TRUE(s.click_main_window_section("capture"));
    ASSERT_TRUE(eventually([&] { return s.main_window().value("section", "") == "capture"; }, 10s, 100ms));
    const auto state = s.main_window();
    ASSERT_TRUE(s.click_main_window_rect(state, state["rects"]["hotkey-field"]));
    sh("xdotool key super+shift+q");
    for (int k = 0; k < 11; ++k) {
      sh("xdotool key Escape");
      ASSERT_TRUE(s.click_main_window_rect(state, state["rects"]["hotkey-field"]));
    }
    sh("xdotool key Escape");
    ASSERT_TRUE(s.close_main_window());

    ASSERT_TRUE(s.open_overlay()) << s.log();
    s.drag(region_of(*known));
    std::string question;
    while (question.size() < 600) question += "what is written in this box and why ";
    s.type(question);
    sh("xdotool key Escape");
    sh("xdotool key Escape");
    ASSERT_TRUE(s.overlay_gone()) << s.log();
    ASSERT_TRUE(s.app_running()) << "cycle " << i << s.log();
  }
  quiet_then_alive(s, "recorder");
}

}  // namespace
}  // namespace borvix::e2e
