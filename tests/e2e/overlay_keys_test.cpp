// Keys pressed while the overlay is up: the bound hotkey does nothing there
// (whatever combination it is), and a key pressed with Super held types
// nothing into the question. What counts is the question the service gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_session.hpp"

namespace borvix::e2e {
namespace {

struct Chord {
  const char* spec;  // as bound
  const char* keys;  // as xdotool presses it
};

void PrintTo(const Chord& c, std::ostream* os) { *os << c.spec; }

class OverlayKeys : public ::testing::TestWithParam<Chord> {};

TEST_P(OverlayKeys, TheHotkeyAndSuperChordsTypeNothingIntoTheQuestion) {
  AppSession s;
  s.use_hotkey(GetParam().spec, GetParam().keys);
  const auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();

  ASSERT_TRUE(s.open_overlay()) << s.log();
  const Geometry box = AppSession::text_box();
  s.drag({known->x + box.x, known->y + box.y, box.width, box.height});
  s.type("hello");
  sh(std::string("xdotool key ") + s.hotkey_keys() + " key " + s.hotkey_keys() + " key super+w key Return");

  std::optional<std::vector<std::string>> asked;
  ASSERT_TRUE(eventually([&] { return (asked = s.asked_questions()) && !asked->empty(); })) << s.log();
  EXPECT_EQ(*asked, std::vector<std::string>{"hello"});
  EXPECT_TRUE(s.overlay_gone());
}

INSTANTIATE_TEST_SUITE_P(Chords, OverlayKeys,
                         ::testing::Values(Chord{"win+shift+q", "super+shift+q"},
                                           // Ctrl+A in the question would select all, and the next key replace it.
                                           Chord{"ctrl+alt+a", "ctrl+alt+a"}),
                         [](const auto& info) { return info.index == 0 ? "WinShiftQ" : "CtrlAltA"; });

}  // namespace
}  // namespace borvix::e2e
