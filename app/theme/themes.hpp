#pragma once
// THEMES: the sixteen built-in palettes, in picker order, and the two sets of
// code colours (one per scheme). The overlay cannot read a stylesheet, so the
// palettes live here and reach the pages through the settings-state document.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace borvix::app {

struct ThemeToken {
  std::string_view name;   // a CSS custom property, "--bg"
  std::string_view value;  // "#rrggbb"
};

inline constexpr std::size_t kPaletteTokens = 9;
inline constexpr std::size_t kSyntaxTokens = 7;

struct Theme {
  std::string_view id;
  std::string_view label;
  // --bg, --surface, --edge, --hover, --text, --dim, --accent, --on-accent, --bad
  std::array<ThemeToken, kPaletteTokens> tokens;
  std::string_view partner;  // the same palette in the other scheme; empty when none
  bool dark = false;
};

inline constexpr std::size_t kThemeCount = 16;
extern const std::array<Theme, kThemeCount> THEMES;
// The code colours of every dark theme and of every light one.
extern const std::array<ThemeToken, kSyntaxTokens> SYNTAX_DARK;
extern const std::array<ThemeToken, kSyntaxTokens> SYNTAX_LIGHT;

std::span<const ThemeToken, kSyntaxTokens> syntax_tokens(const Theme& theme);

// The row whose id equals `id` exactly (case-sensitive, untrimmed).
const Theme* find_theme(std::string_view id);
// "dark" for a dark desktop, "light" for a light one.
const Theme& default_theme(bool dark);
// A palette token, else a code colour of the theme's scheme.
std::optional<std::string_view> theme_token(const Theme& theme, std::string_view name);

struct Rgb8 {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb8&) const = default;
};
// Exactly "#" and three pairs of hexadecimal digits, either case.
std::optional<Rgb8> parse_hex_colour(std::string_view text);

// The accent as fractions 0..1; a missing or malformed accent gives the
// default dark accent (0.13, 0.79, 0.94).
std::array<float, 3> theme_accent_rgb(const Theme& theme);

// The theme itself when its scheme is the one asked for, else its partner
// when that one is, else the theme itself.
const Theme& for_scheme(const Theme& theme, bool dark);

}  // namespace borvix::app
