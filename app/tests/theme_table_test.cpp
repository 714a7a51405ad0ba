// THEMES checked token by token against the published palette table, and the
// colour helpers (hex parsing, the overlay accent, partners).
#include <gtest/gtest.h>

#include <sstream>

#include "app/theme/themes.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {
namespace {

// Picker order: id, label, scheme, partner, then --bg --surface --edge --hover
// --text --dim --accent --on-accent --bad.
constexpr const char* kPalettes = R"table(
| 1 | "light" | "Default (light)" | light | "dark" | #f7f8fa | #ffffff | #dfe3ea | #eef1f6 | #14181f | #5a6472 | #0b77c8 | #ffffff | #b3261e |
| 2 | "dark" | "Default (dark)" | dark | "light" | #1b1e24 | #22262e | #2f343d | #2a2f38 | #eef1f6 | #98a1b0 | #21c9f0 | #05202a | #ff9d8a |
| 3 | "dracula" | "Dracula" | dark | none | #282a36 | #2f3240 | #44475a | #383b4b | #f8f8f2 | #9aa0b5 | #bd93f9 | #21222c | #ff5555 |
| 4 | "one-dark" | "One Dark" | dark | none | #282c34 | #2f343f | #3e4451 | #353b45 | #dcdfe4 | #9199a6 | #61afef | #1b1f27 | #e06c75 |
| 5 | "nord" | "Nord" | dark | none | #2e3440 | #3b4252 | #434c5e | #434c5e | #eceff4 | #a3aec1 | #88c0d0 | #22272f | #bf616a |
| 6 | "solarized-light" | "Solarized Light" | light | none | #fdf6e3 | #fffbf0 | #e5dcc3 | #f2ead5 | #073642 | #657b83 | #2076b3 | #ffffff | #dc322f |
| 7 | "catppuccin" | "Catppuccin" | dark | none | #1e1e2e | #313244 | #45475a | #3b3d51 | #cdd6f4 | #a6adc8 | #89b4fa | #11111b | #f38ba8 |
| 8 | "tokyo-night" | "Tokyo Night" | dark | none | #1a1b26 | #24283b | #2f334d | #292e42 | #c0caf5 | #a9b1d6 | #7aa2f7 | #16161e | #f7768e |
| 9 | "gruvbox" | "Gruvbox" | dark | none | #282828 | #32302f | #504945 | #3c3836 | #ebdbb2 | #a89984 | #fe8019 | #1d2021 | #fb4934 |
| 10 | "monokai" | "Monokai" | dark | none | #272822 | #31322a | #494a41 | #3e3d32 | #f8f8f2 | #b6b5a6 | #f92672 | #14150f | #fd971f |
| 11 | "github-light" | "GitHub (light)" | light | "github-dark" | #f6f8fa | #ffffff | #d1d9e0 | #eaeef2 | #1f2328 | #59636e | #0969da | #ffffff | #d1242f |
| 12 | "github-dark" | "GitHub (dark)" | dark | "github-light" | #0d1117 | #161b22 | #30363d | #21262d | #e6edf3 | #9198a1 | #1f6feb | #ffffff | #f85149 |
| 13 | "everforest" | "Everforest" | dark | none | #2d353b | #343f44 | #475258 | #3d484d | #d3c6aa | #9da9a0 | #a7c080 | #2d353b | #e67e80 |
| 14 | "kanagawa" | "Kanagawa" | dark | none | #1f1f28 | #2a2a37 | #363646 | #2f2f3d | #dcd7ba | #a9a48f | #7e9cd8 | #1f1f28 | #e46876 |
| 15 | "bubblegum-light" | "Bubblegum (light)" | light | "bubblegum-dark" | #fff0f7 | #ffffff | #f5b8d4 | #ffe3f0 | #3d0d28 | #8a5f77 | #d81b7f | #ffffff | #b3261e |
| 16 | "bubblegum-dark" | "Bubblegum (dark)" | dark | "bubblegum-light" | #1a0f16 | #241722 | #3d2434 | #2e1c29 | #fbe9f3 | #bd94aa | #ff5eb0 | #2a0512 | #ff8a72 |
)table";

// Columns are the token name, its value in dark themes and its value in light themes.
constexpr const char* kCodeColours = R"table(
| `--code-bg` | #16191f | #f4f6fa |
| `--code-inline-bg` | #23272f | #eaeef4 |
| `--syn-keyword` | #c678dd | #8b2fa0 |
| `--syn-string` | #98c379 | #1f7a3f |
| `--syn-number` | #d19a66 | #a04a00 |
| `--syn-comment` | #7f8b9c | #5f6b7a |
| `--syn-punct` | #98a1b0 | #4a5464 |
)table";

// Splits one table line at the bars and trims each cell. For | 1 | "light" | the pieces are an
// empty one, 1 and light. The closing bar adds no cell, because getline finds nothing after it.
std::vector<std::string> cells(std::string_view line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in{std::string(line)};
  while (std::getline(in, cell, '|')) {
    auto t = std::string(text::trim(cell));
    // Drops one character at each end of a quoted cell, so an opening quote or backtick must have
    // its closing one. Unquoted cells such as none or #f7f8fa pass through unchanged.
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '`')) t = t.substr(1, t.size() - 2);
    out.push_back(t);
  }
  // Only the empty cell before the first bar goes. An empty cell further in is kept, so the later
  // columns do not shift.
  if (!out.empty() && out.front().empty()) out.erase(out.begin());
  return out;
}

// Blank lines are skipped because the raw strings begin with a line break, which would otherwise
// count as a row and upset the size checks.
std::vector<std::vector<std::string>> rows(const char* table) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line))
    if (!text::trim(line).empty()) out.push_back(cells(line));
  return out;
}

TEST(ThemeTable, EveryRowAndTokenAsPublished) {
  const char* names[] = {"--bg", "--surface", "--edge", "--hover", "--text", "--dim", "--accent", "--on-accent", "--bad"};
  auto table = rows(kPalettes);
  // Must stop the test on a mismatch, since the loop uses the table's index on THEMES.
  ASSERT_EQ(table.size(), THEMES.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    // Five leading columns and nine colours make 14, so row[5 + k] stays in range up to index 13.
    ASSERT_EQ(row.size(), 14u);
    const Theme& t = THEMES[i];
    SCOPED_TRACE(row[1]);
    // The number column ties each row to its place in the picker, so a row added or moved needs
    // its number updated too.
    EXPECT_EQ(row[0], std::to_string(i + 1));
    EXPECT_EQ(t.id, row[1]);
    EXPECT_EQ(t.label, row[2]);
    EXPECT_EQ(t.dark, row[3] == "dark");
    // The table writes none where the theme holds an empty partner id.
    EXPECT_EQ(t.partner, row[4] == "none" ? "" : row[4]);
    for (std::size_t k = 0; k < 9; ++k) {
      // Position matters as well as name: the accent test below reaches --accent as tokens[6]. The
      // lookup by name must give the same value.
      EXPECT_EQ(t.tokens[k].name, names[k]);
      EXPECT_EQ(t.tokens[k].value, row[5 + k]) << names[k];
      EXPECT_EQ(theme_token(t, names[k]), row[5 + k]);
    }
  }
}

// Code colours belong to the scheme, not to a single theme. The lookup is tried through gruvbox,
// which is dark and must give the second column, and solarized-light, which must give the third.
TEST(ThemeTable, CodeColoursPerScheme) {
  auto table = rows(kCodeColours);
  ASSERT_EQ(table.size(), 7u);
  for (std::size_t k = 0; k < table.size(); ++k) {
    EXPECT_EQ(SYNTAX_DARK[k].name, table[k][0]);
    EXPECT_EQ(SYNTAX_DARK[k].value, table[k][1]);
    EXPECT_EQ(SYNTAX_LIGHT[k].name, table[k][0]);
    EXPECT_EQ(SYNTAX_LIGHT[k].value, table[k][2]);
    EXPECT_EQ(theme_token(*find_theme("gruvbox"), table[k][0]), table[k][1]);
    EXPECT_EQ(theme_token(*find_theme("solarized-light"), table[k][0]), table[k][2]);
  }
  // An unknown name yields no value rather than some default colour.
  EXPECT_FALSE(theme_token(*find_theme("dark"), "--syn-missing"));
}

// Pairs must be mutual and of opposite schemes: github-light names github-dark, which names it
// back. A one-way link would let a theme follow the desktop to dark and then fail to return to the
// one it came from.
TEST(ThemeTable, PartnersPointBackAndDefaultsAreTheDefaultPair) {
  for (const auto& t : THEMES) {
    if (t.partner.empty()) continue;
    const Theme* p = find_theme(t.partner);
    ASSERT_TRUE(p) << t.id;
    EXPECT_EQ(p->partner, t.id);
    EXPECT_NE(p->dark, t.dark);
  }
  EXPECT_EQ(default_theme(true).id, "dark");
  EXPECT_EQ(default_theme(false).id, "light");
}

// The lookup neither trims nor folds case. A stored "nord\n" is still accepted as the theme in
// force, so the line break has to be removed before the id gets here.
TEST(ThemeLookup, IdsAreExact) {
  EXPECT_TRUE(find_theme("nord"));
  for (const char* id : {"Nord", "nord ", " nord", "Dracula ", ""}) EXPECT_FALSE(find_theme(id)) << '"' << id << '"';
}

TEST(ThemeColours, HexParsing) {
  EXPECT_EQ(parse_hex_colour("#21c9f0"), (Rgb8{0x21, 0xc9, 0xf0}));
  EXPECT_EQ(parse_hex_colour("#21C9F0"), (Rgb8{0x21, 0xc9, 0xf0}));
  EXPECT_EQ(parse_hex_colour("#000000"), (Rgb8{0, 0, 0}));
  // The bad inputs cover wrong length, a missing hash, a leading space and non-hex digits. "#2g
  // c9f" has the right seven characters, so length alone cannot reject it.
  for (const char* bad : {"#21c9f", "#21c9f0ff", "21c9f0", "#21c9g0", "#2g c9f", " #21c9f0", ""})
    EXPECT_FALSE(parse_hex_colour(bad)) << bad;
}

TEST(ThemeColours, OverlayAccent) {
  auto rgb = theme_accent_rgb(*find_theme("dark"));
  EXPECT_FLOAT_EQ(rgb[0], 33 / 255.0f);
  EXPECT_FLOAT_EQ(rgb[1], 201 / 255.0f);
  EXPECT_FLOAT_EQ(rgb[2], 240 / 255.0f);
  Theme broken = THEMES[0];
  // Index 6 is --accent, and five digits make it unparsable. The expected fallback is the dark
  // theme's accent rounded to two places: 33 / 255 is about 0.13. The copy is of the light theme,
  // so the result cannot be mistaken for its own accent.
  broken.tokens[6].value = "#0b77c";
  EXPECT_EQ(theme_accent_rgb(broken), (std::array<float, 3>{0.13f, 0.79f, 0.94f}));
}

// A theme already in the wanted scheme is returned as it is, and so is one without a partner:
// "nord" stays dark even when light is asked for.
TEST(ThemeColours, ForScheme) {
  struct Case {
    const char* id;
    bool dark;
    const char* expected;
  };
  for (const Case c : {Case{"light", true, "dark"}, {"dark", true, "dark"}, {"github-dark", false, "github-light"},
                       {"bubblegum-light", true, "bubblegum-dark"}, {"nord", false, "nord"},
                       {"solarized-light", true, "solarized-light"}})
    EXPECT_EQ(for_scheme(*find_theme(c.id), c.dark).id, c.expected) << c.id;
}

}  // namespace
}  // namespace borvix::app
