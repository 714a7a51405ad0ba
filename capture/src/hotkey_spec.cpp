/*
 * Converts hotkeys between text and a structured form. Parsing splits the text at plus signs,
 * collects modifiers and exactly one key, and rejects combinations that would capture ordinary
 * typing. Formatting writes one canonical spelling that parses back to the same hotkey, and
 * comparison works on the parsed forms, so aliases and modifier order do not matter.
 */
#include "borvix/capture/hotkey_spec.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "borvix/common/text.hpp"

namespace borvix::capture {

namespace {

using Kind = HotkeyKey::Kind;

// The quoted token: backslash before quotes and backslashes, control characters escaped.
std::string quoted(std::string_view token) {
  std::string out = "\"";
  // The unsigned type matters: UTF-8 bytes from 0x80 up would be negative as signed chars and be
  // escaped as control characters.
  for (unsigned char c : token) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

struct Word {
  std::string_view word;
  Kind kind;
};
// Several spellings may share a kind. The last entry has no word, and the lookup skips it.
constexpr std::array<Word, 26> kKeyWords{{
    {"space", Kind::Space},
    {"spacebar", Kind::Space},
    {"enter", Kind::Enter},
    {"return", Kind::Enter},
    {"esc", Kind::Esc},
    {"escape", Kind::Esc},
    {"tab", Kind::Tab},
    {"backspace", Kind::Backspace},
    {"insert", Kind::Insert},
    {"ins", Kind::Insert},
    {"delete", Kind::Delete},
    {"del", Kind::Delete},
    {"home", Kind::Home},
    {"end", Kind::End},
    {"pageup", Kind::PageUp},
    {"pgup", Kind::PageUp},
    {"pagedown", Kind::PageDown},
    {"pgdn", Kind::PageDown},
    {"up", Kind::Up},
    {"down", Kind::Down},
    {"left", Kind::Left},
    {"right", Kind::Right},
    {"printscreen", Kind::PrintScreen},
    {"prtsc", Kind::PrintScreen},
    {"prtscn", Kind::PrintScreen},
    {"", Kind::Char},
}};

// Expects a token already in lower case. A lone "f" is too short for the function-key branch and
// is matched as a letter.
std::optional<HotkeyKey> key_of(std::string_view lower) {
  // "f" + a u8 decimal from 1 to 24 (leading zeros allowed).
  if (lower.size() >= 2 && lower[0] == 'f') {
    unsigned value = 0;
    bool digits = true;
    for (char c : lower.substr(1)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Stops before a long run of digits can overflow. "f012" gives 12, "f25" passes this check
      // but fails the 1 to 24 range, and "f256" stops here.
      if (value > 255) {
        digits = false;
        break;
      }
    }
    if (digits && value >= 1 && value <= 24) return HotkeyKey{Kind::F, 0, static_cast<std::uint8_t>(value)};
  }
  if (lower.size() == 1) {
    const char c = lower[0];
    // Letters are stored in upper case, so "a" and "A" compare equal and print alike.
    if (c >= 'a' && c <= 'z') return HotkeyKey{Kind::Char, static_cast<char32_t>(c - 'a' + 'A'), 0};
    if (c >= '0' && c <= '9') return HotkeyKey{Kind::Char, static_cast<char32_t>(c), 0};
  }
  for (const auto& w : kKeyWords) {
    if (!w.word.empty() && w.word == lower) return HotkeyKey{w.kind, 0, 0};
  }
  return std::nullopt;
}

// Letters, digits and Space: the keys that type something when pressed with Shift.
bool types_a_character(const HotkeyKey& key) { return key.kind == Kind::Char || key.kind == Kind::Space; }

}  // namespace

// Only the unrecognised token needs quoting, since it can hold arbitrary characters; tokens in the
// other messages have already matched a key.
std::string message(const HotkeyParseError& e) {
  switch (e.kind) {
    case HotkeyParseErrorKind::Empty:
      return "hotkey specification is empty";
    case HotkeyParseErrorKind::Unrecognised:
      return fmt::format("unrecognised key or modifier: {}", quoted(e.first));
    case HotkeyParseErrorKind::TwoKeys:
      return fmt::format("more than one non-modifier key: {} and {}", e.first, e.second);
    case HotkeyParseErrorKind::NoKey:
      return "no key after the modifiers";
    case HotkeyParseErrorKind::NoModifier:
      return fmt::format("{} has no modifier — a bare global hotkey would swallow that key in every application",
                         e.first);
  }
  return "invalid hotkey specification";
}

// Modifiers may come in any order, before or after the key, and repeating one has no effect. For
// example, " shift + ctrl+a " sets two flags and the key A.
Result<HotkeySpec, HotkeyParseError> parse_hotkey_spec(std::string_view input) {
  const std::string_view trimmed = text::trim(input);
  if (trimmed.empty()) return make_unexpected(HotkeyParseError{HotkeyParseErrorKind::Empty, {}, {}});
  HotkeySpec spec;
  std::optional<std::string> key_token;
  std::size_t start = 0;
  // The bound includes the size so that text ending in a plus yields one last empty token; substr
  // at exactly the size is valid. After the final token, start is size + 1 and the loop ends.
  while (start <= trimmed.size()) {
    std::size_t plus = trimmed.find('+', start);
    if (plus == std::string_view::npos) plus = trimmed.size();
    const std::string_view token = text::trim(trimmed.substr(start, plus - start));
    start = plus + 1;
    // Empty parts are dropped, so "Ctrl++A" equals "Ctrl+A", and "+" alone ends as a missing key.
    // The plus character itself therefore cannot be named as a key.
    if (token.empty()) continue;
    const std::string lower = text::ascii_lower(token);
    if (lower == "control" || lower == "ctrl") {
      spec.ctrl = true;
    } else if (lower == "shift") {
      spec.shift = true;
    } else if (lower == "alt" || lower == "option") {
      spec.alt = true;
    } else if (lower == "win" || lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") {
      spec.win = true;
    } else {
      auto key = key_of(lower);
      // The error keeps the token as typed, not its lower-case form.
      if (!key) return make_unexpected(HotkeyParseError{HotkeyParseErrorKind::Unrecognised, std::string(token), {}});
      // Even the same key twice, as in "A+A", is refused.
      if (key_token) {
        return make_unexpected(HotkeyParseError{HotkeyParseErrorKind::TwoKeys, *key_token, std::string(token)});
      }
      key_token = std::string(token);
      spec.key = *key;
    }
  }
  if (!key_token) return make_unexpected(HotkeyParseError{HotkeyParseErrorKind::NoKey, {}, {}});
  // Shift alone still lets the key type its character, so such a grab would
  // swallow every capital letter (or symbol) typed anywhere.
  const bool only_shift = spec.shift && !spec.ctrl && !spec.alt && !spec.win;
  // "F5" and "Shift+A" are refused, while "Shift+F5" and "Ctrl+A" pass.
  if ((!spec.ctrl && !spec.shift && !spec.alt && !spec.win) || (only_shift && types_a_character(spec.key))) {
    return make_unexpected(HotkeyParseError{HotkeyParseErrorKind::NoModifier, hotkey_key_name(spec.key), {}});
  }
  return spec;
}

// Each name given to a parsed key must remain one that key_of accepts in lower case, because
// stored hotkey texts are built from these names and parsed again later.
std::string hotkey_key_name(const HotkeyKey& key) {
  switch (key.kind) {
    case Kind::Char: {
      std::string s;
      text::append_utf8(s, key.ch);
      return s;
    }
    case Kind::F:
      return fmt::format("F{}", key.f);
    case Kind::Space:
      return "Space";
    case Kind::Enter:
      return "Enter";
    case Kind::Esc:
      return "Esc";
    case Kind::Tab:
      return "Tab";
    case Kind::Backspace:
      return "Backspace";
    case Kind::Insert:
      return "Insert";
    case Kind::Delete:
      return "Delete";
    case Kind::Home:
      return "Home";
    case Kind::End:
      return "End";
    case Kind::PageUp:
      return "PageUp";
    case Kind::PageDown:
      return "PageDown";
    case Kind::Up:
      return "Up";
    case Kind::Down:
      return "Down";
    case Kind::Left:
      return "Left";
    case Kind::Right:
      return "Right";
    case Kind::PrintScreen:
      return "PrintScreen";
  }
  return "?";
}

// The modifier order is fixed, so "super+shift+a" and "Shift+Win+A" both print as "Shift+Win+A".
std::string hotkey_spec_text(const HotkeySpec& spec) {
  std::string out;
  if (spec.ctrl) out += "Ctrl+";
  if (spec.alt) out += "Alt+";
  if (spec.shift) out += "Shift+";
  if (spec.win) out += "Win+";
  out += hotkey_key_name(spec.key);
  return out;
}

// Two texts that do not parse are never the same, even when they are identical.
bool same_hotkey(std::string_view a, std::string_view b) {
  auto pa = parse_hotkey_spec(a);
  auto pb = parse_hotkey_spec(b);
  return pa && pb && *pa == *pb;
}

}  // namespace borvix::capture
