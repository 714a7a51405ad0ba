/*
 * Holds the palettes and code colours as constant tables and answers lookups by scanning them.
 * Themes are handed out as pointers or references to rows of THEMES, which last as long as the
 * program, so callers may keep them and compare addresses. A theme's dark flag selects its code
 * colours and decides whether its partner is needed, and partners are linked by id, so renaming a
 * row means changing the row that points to it.
 */
#include "app/theme/themes.hpp"

namespace borvix::app {

namespace {

// The colours are matched to tokens by position alone, and as they share one type, two swapped
// arguments would still compile. Being constexpr, it lets THEMES be filled in before any run-time
// initialiser could read it.
constexpr std::array<ThemeToken, kPaletteTokens> palette(std::string_view bg, std::string_view surface,
                                                         std::string_view edge, std::string_view hover,
                                                         std::string_view text, std::string_view dim,
                                                         std::string_view accent, std::string_view on_accent,
                                                         std::string_view bad) {
  // The outermost braces are the std::array, the next its inner array, and then there is one pair
  // for each token.
  return {{{"--bg", bg},
           {"--surface", surface},
           {"--edge", edge},
           {"--hover", hover},
           {"--text", text},
           {"--dim", dim},
           {"--accent", accent},
           {"--on-accent", on_accent},
           {"--bad", bad}}};
}

// The value 0 to 15 of one digit, so 'c' and 'C' both give 12; -1 marks any other character, which
// parse_hex_colour relies on to reject the text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// clang-format off
const std::array<Theme, kThemeCount> THEMES{{
  {"light", "Default (light)",
   palette("#f7f8fa", "#ffffff", "#dfe3ea", "#eef1f6", "#14181f", "#5a6472", "#0b77c8", "#ffffff", "#b3261e"), "dark", false},
  {"dark", "Default (dark)",
   palette("#1b1e24", "#22262e", "#2f343d", "#2a2f38", "#eef1f6", "#98a1b0", "#21c9f0", "#05202a", "#ff9d8a"), "light", true},
  {"dracula", "Dracula",
   palette("#282a36", "#2f3240", "#44475a", "#383b4b", "#f8f8f2", "#9aa0b5", "#bd93f9", "#21222c", "#ff5555"), "", true},
  {"one-dark", "One Dark",
   palette("#282c34", "#2f343f", "#3e4451", "#353b45", "#dcdfe4", "#9199a6", "#61afef", "#1b1f27", "#e06c75"), "", true},
  {"nord", "Nord",
   palette("#2e3440", "#3b4252", "#434c5e", "#434c5e", "#eceff4", "#a3aec1", "#88c0d0", "#22272f", "#bf616a"), "", true},
  {"solarized-light", "Solarized Light",
   palette("#fdf6e3", "#fffbf0", "#e5dcc3", "#f2ead5", "#073642", "#657b83", "#2076b3", "#ffffff", "#dc322f"), "", false},
  {"catppuccin", "Catppuccin",
   palette("#1e1e2e", "#313244", "#45475a", "#3b3d51", "#cdd6f4", "#a6adc8", "#89b4fa", "#11111b", "#f38ba8"), "", true},
  {"tokyo-night", "Tokyo Night",
   palette("#1a1b26", "#24283b", "#2f334d", "#292e42", "#c0caf5", "#a9b1d6", "#7aa2f7", "#16161e", "#f7768e"), "", true},
  {"gruvbox", "Gruvbox",
   palette("#282828", "#32302f", "#504945", "#3c3836", "#ebdbb2", "#a89984", "#fe8019", "#1d2021", "#fb4934"), "", true},
  {"monokai", "Monokai",
   palette("#272822", "#31322a", "#494a41", "#3e3d32", "#f8f8f2", "#b6b5a6", "#f92672", "#14150f", "#fd971f"), "", true},
  {"github-light", "GitHub (light)",
   palette("#f6f8fa", "#ffffff", "#d1d9e0", "#eaeef2", "#1f2328", "#59636e", "#0969da", "#ffffff", "#d1242f"), "github-dark", false},
  {"github-dark", "GitHub (dark)",
   palette("#0d1117", "#161b22", "#30363d", "#21262d", "#e6edf3", "#9198a1", "#1f6feb", "#ffffff", "#f85149"), "github-light", true},
  {"everforest", "Everforest",
   palette("#2d353b", "#343f44", "#475258", "#3d484d", "#d3c6aa", "#9da9a0", "#a7c080", "#2d353b", "#e67e80"), "", true},
  {"kanagawa", "Kanagawa",
   palette("#1f1f28", "#2a2a37", "#363646", "#2f2f3d", "#dcd7ba", "#a9a48f", "#7e9cd8", "#1f1f28", "#e46876"), "", true},
  {"bubblegum-light", "Bubblegum (light)",
   palette("#fff0f7", "#ffffff", "#f5b8d4", "#ffe3f0", "#3d0d28", "#8a5f77", "#d81b7f", "#ffffff", "#b3261e"), "bubblegum-dark", false},
  {"bubblegum-dark", "Bubblegum (dark)",
   palette("#1a0f16", "#241722", "#3d2434", "#2e1c29", "#fbe9f3", "#bd94aa", "#ff5eb0", "#2a0512", "#ff8a72"), "bubblegum-light", true},
}};

const std::array<ThemeToken, kSyntaxTokens> SYNTAX_DARK{{
  {"--code-bg", "#16191f"}, {"--code-inline-bg", "#23272f"}, {"--syn-keyword", "#c678dd"},
  {"--syn-string", "#98c379"}, {"--syn-number", "#d19a66"}, {"--syn-comment", "#7f8b9c"}, {"--syn-punct", "#98a1b0"},
}};

// Has the same names as SYNTAX_DARK: a name found in only one of the sets would make theme_token's
// answer depend on the theme's scheme.
const std::array<ThemeToken, kSyntaxTokens> SYNTAX_LIGHT{{
  {"--code-bg", "#f4f6fa"}, {"--code-inline-bg", "#eaeef4"}, {"--syn-keyword", "#8b2fa0"},
  {"--syn-string", "#1f7a3f"}, {"--syn-number", "#a04a00"}, {"--syn-comment", "#5f6b7a"}, {"--syn-punct", "#4a5464"},
}};
// clang-format on

std::span<const ThemeToken, kSyntaxTokens> syntax_tokens(const Theme& theme) {
  return theme.dark ? std::span<const ThemeToken, kSyntaxTokens>(SYNTAX_DARK)
                    : std::span<const ThemeToken, kSyntaxTokens>(SYNTAX_LIGHT);
}

// Null when no row matches, including for an empty id. The scan returns the first match, so ids
// must be unique for every row to be reachable.
const Theme* find_theme(std::string_view id) {
  for (const auto& t : THEMES)
    if (t.id == id) return &t;
  return nullptr;
}

// Dereferences the result unchecked, so the rows "dark" and "light" must stay in THEMES under
// exactly these ids.
const Theme& default_theme(bool dark) { return *find_theme(dark ? "dark" : "light"); }

// The palette is searched first, so it would win if a name stood in both tables. "--syn-string" is
// not in the palette and gives "#98c379" for "nord", which is dark, but "#1f7a3f" for
// "solarized-light".
std::optional<std::string_view> theme_token(const Theme& theme, std::string_view name) {
  for (const auto& t : theme.tokens)
    if (t.name == name) return t.value;
  for (const auto& t : syntax_tokens(theme))
    if (t.name == name) return t.value;
  return std::nullopt;
}

std::optional<Rgb8> parse_hex_colour(std::string_view text) {
  // The exact length is what keeps the indexing below in range; short forms such as "#fff" are
  // refused here.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> bytes{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Pair i starts at 1 + 2 * i, just past the '#': the last pair, i = 2, reads characters 5 and
    // 6, the end of the seven.
    const int hi = hex_digit(text[1 + 2 * i]);
    const int lo = hex_digit(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For example "c9" gives 12 * 16 + 9 = 201; the largest pair, "ff", gives 255, so the cast
    // never loses anything.
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgb8{bytes[0], bytes[1], bytes[2]};
}

std::array<float, 3> theme_accent_rgb(const Theme& theme) {
  auto accent = theme_token(theme, "--accent");
  auto rgb = accent ? parse_hex_colour(*accent) : std::nullopt;
  if (!rgb) return {0.13f, 0.79f, 0.94f};
  // The dark theme's "#21c9f0" is 33, 201, 240, which gives about 0.129, 0.788 and 0.941; the
  // fallback above is the same colour rounded to two places.
  return {rgb->red / 255.0f, rgb->green / 255.0f, rgb->blue / 255.0f};
}

const Theme& for_scheme(const Theme& theme, bool dark) {
  if (theme.dark == dark) return theme;
  // The partner's own flag is checked too, so a partner link to a theme of the wrong scheme, or to
  // an id not in THEMES, leaves the theme as it was. "github-light" asked for dark gives
  // "github-dark"; "dracula" asked for light has no partner and comes back itself.
  if (const Theme* partner = theme.partner.empty() ? nullptr : find_theme(theme.partner); partner && partner->dark == dark)
    return *partner;
  return theme;
}

}  // namespace borvix::app
