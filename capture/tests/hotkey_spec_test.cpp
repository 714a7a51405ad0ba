/*
 * Feeds texts to parse_hotkey_spec and compares either the display text or the error message with
 * a table. Accepted texts are parsed again from their own display text, which must give an equal
 * combination. The tables fix the rules: case, order, spaces and doubled plus signs do not matter,
 * exactly one key is required, and it needs a modifier. same_hotkey is checked for comparing
 * combinations and not strings.
 */
#include "borvix/capture/hotkey_spec.hpp"

#include <gtest/gtest.h>

using namespace borvix::capture;

namespace {

struct ParseCase {
  const char* text;
  const char* shown;  // display text, or the error message
};

TEST(HotkeySpec, ParsesAndShowsCombinations) {
  // Aliases fold together and repeats count once: "cmd+command+meta+q" becomes "Win+Q". A leading
  // zero in a function key number is dropped, so f012 shows as F12. The display order is fixed,
  // with Ctrl ahead of Alt and Shift, and Shift ahead of Win.
  const ParseCase cases[] = {
      {"win+shift+q", "Shift+Win+Q"},
      {"  Win + Shift + Q  ", "Shift+Win+Q"},
      {"shift+win+q", "Shift+Win+Q"},
      {"super++shift+q", "Shift+Win+Q"},
      {"q+ctrl", "Ctrl+Q"},
      {"ctrl+alt+delete", "Ctrl+Alt+Delete"},
      {"ctrl+del", "Ctrl+Delete"},
      {"ctrl+F12", "Ctrl+F12"},
      {"ctrl+f012", "Ctrl+F12"},
      {"cmd+command+meta+q", "Win+Q"},
      {"option+control+f", "Ctrl+Alt+F"},
      {"ctrl+shift+space", "Ctrl+Shift+Space"},
      {"alt+prtscn", "Alt+PrintScreen"},
      {"ctrl+7", "Ctrl+7"},
      {"ctrl+pgdn", "Ctrl+PageDown"},
      // Shift is enough for keys that type nothing.
      {"shift+f5", "Shift+F5"},
      {"shift+esc", "Shift+Esc"},
      {"shift+home", "Shift+Home"},
      {"shift+up", "Shift+Up"},
      {"shift+enter", "Shift+Enter"},
      {"shift+prtsc", "Shift+PrintScreen"},
      // With another modifier a character key is fine.
      {"ctrl+shift+w", "Ctrl+Shift+W"},
      {"shift+win+w", "Shift+Win+W"},
  };
  for (const auto& c : cases) {
    auto spec = parse_hotkey_spec(c.text);
    // ASSERT ends the test here, before a value is read from a failed parse; the error text is
    // built only if the check fails.
    ASSERT_TRUE(spec) << c.text << ": " << message(spec.error());
    EXPECT_EQ(hotkey_spec_text(*spec), c.shown) << c.text;
    // The display text reads back as the same combination.
    auto again = parse_hotkey_spec(hotkey_spec_text(*spec));
    ASSERT_TRUE(again) << c.text;
    EXPECT_EQ(*again, *spec) << c.text;
  }
}

TEST(HotkeySpec, RefusesWithMessages) {
  // The no-modifier message shows the key's display name, as in Q for q, whereas unknown parts and
  // clashing keys are repeated as typed, with quotes and backslashes escaped inside the quoted
  // part. Function key numbers outside the range, here 0, 25 and 256, count as unknown parts.
  const ParseCase cases[] = {
      {"", "hotkey specification is empty"},
      {"   ", "hotkey specification is empty"},
      {"+", "no key after the modifiers"},
      {"ctrl+shift", "no key after the modifiers"},
      {"q", "Q has no modifier — a bare global hotkey would swallow that key in every application"},
      {"f5", "F5 has no modifier — a bare global hotkey would swallow that key in every application"},
      {"space", "Space has no modifier — a bare global hotkey would swallow that key in every application"},
      // Shift alone still types the character: the grab would swallow it everywhere.
      {"shift+w", "W has no modifier — a bare global hotkey would swallow that key in every application"},
      {"Shift+1", "1 has no modifier — a bare global hotkey would swallow that key in every application"},
      {"shift+shift+space", "Space has no modifier — a bare global hotkey would swallow that key in every application"},
      {"ctrl+f25", "unrecognised key or modifier: \"f25\""},
      {"ctrl+f0", "unrecognised key or modifier: \"f0\""},
      {"ctrl+f256", "unrecognised key or modifier: \"f256\""},
      {"Ctrl+Foo", "unrecognised key or modifier: \"Foo\""},
      {"ctrl+é", "unrecognised key or modifier: \"é\""},
      {"ctrl+a\"b", "unrecognised key or modifier: \"a\\\"b\""},
      {"ctrl+a\\b", "unrecognised key or modifier: \"a\\\\b\""},
      {"ctrl+a+b", "more than one non-modifier key: a and b"},
      {"ctrl+A+f2", "more than one non-modifier key: A and f2"},
  };
  for (const auto& c : cases) {
    auto spec = parse_hotkey_spec(c.text);
    ASSERT_FALSE(spec) << c.text;
    EXPECT_EQ(message(spec.error()), c.shown) << c.text;
  }
}

TEST(HotkeySpec, SameHotkeyComparesParsedCombinations) {
  EXPECT_TRUE(same_hotkey("win+shift+q", "Shift+Win+Q"));
  EXPECT_TRUE(same_hotkey(" super + shift + q", "shift+win+q"));
  EXPECT_TRUE(same_hotkey("ctrl+del", "ctrl+delete"));
  EXPECT_FALSE(same_hotkey("ctrl+f1", "ctrl+f2"));
  EXPECT_FALSE(same_hotkey("ctrl+q", "ctrl+shift+q"));
  EXPECT_FALSE(same_hotkey("ctrl+foo", "ctrl+foo"));  // neither parses
  EXPECT_FALSE(same_hotkey("", ""));
}

}  // namespace
