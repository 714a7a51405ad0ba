#pragma once
// The hotkey text ("win+shift+q"): its parsed form, grammar,
// errors and display text ("Shift+Win+Q"). "win" is the Super (Mod4) key.
#include <cstdint>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::capture {

struct HotkeyKey {
  enum class Kind : std::uint8_t {
    Char,  // `ch`: 'A'..'Z' or '0'..'9'
    F,     // `f`: 1..24
    Space,
    Enter,
    Esc,
    Tab,
    Backspace,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
    PrintScreen,
  };
  Kind kind = Kind::Char;
  char32_t ch = 0;
  std::uint8_t f = 0;
  bool operator==(const HotkeyKey&) const = default;
};

struct HotkeySpec {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool win = false;
  HotkeyKey key;
  bool operator==(const HotkeySpec&) const = default;
};

enum class HotkeyParseErrorKind : std::uint8_t { Empty, Unrecognised, TwoKeys, NoKey, NoModifier };
struct HotkeyParseError {
  HotkeyParseErrorKind kind = HotkeyParseErrorKind::Empty;
  std::string first;   // Unrecognised: the token; TwoKeys: the first key's token; NoModifier: the key's name
  std::string second;  // TwoKeys: the second key's token
  bool operator==(const HotkeyParseError&) const = default;
};
std::string message(const HotkeyParseError& e);

Result<HotkeySpec, HotkeyParseError> parse_hotkey_spec(std::string_view text);
// "Ctrl+", "Alt+", "Shift+", "Win+" in that order, then the key's name.
std::string hotkey_spec_text(const HotkeySpec& spec);
std::string hotkey_key_name(const HotkeyKey& key);
// True when both texts parse to the same combination.
bool same_hotkey(std::string_view a, std::string_view b);

inline constexpr std::string_view kDefaultHotkey = "win+shift+q";
inline constexpr std::string_view kFallbackHotkey = "ctrl+shift+space";

}  // namespace borvix::capture
