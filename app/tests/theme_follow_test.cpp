// The theme in force, the user's pick and following the desktop between
// light and dark: what is stored, what the overlay is told, what every
// window hears.
#include <gtest/gtest.h>

#include "app/core/window_lifecycle.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "app/theme/theme_changes.hpp"
#include "app/theme/theme_in_force.hpp"
#include "settings_test_support.hpp"

namespace borvix::app {
namespace {

using testing::SettingsTest;

class ThemeTest : public SettingsTest {
 protected:
  std::vector<nlohmann::json> themes_announced() const { return payloads("borvix://theme"); }
  std::vector<capture::cmd::SetAccent> accents() {
    std::vector<capture::cmd::SetAccent> out;
    // Filters by variant type, so other capture commands sent along the way do not disturb the
    // accent counts.
    for (auto& c : sent_to_capture())
      if (auto* a = std::get_if<capture::cmd::SetAccent>(&c)) out.push_back(*a);
    return out;
  }
};

// Each row sets all three inputs. A known stored id wins over both others: "nord" stays on a light
// desktop. An unknown id such as "Nord" counts as no pick, and the scheme decides. The windows are
// consulted only when the scheme is unknown, and if they know nothing either the result is "dark".
TEST_F(ThemeTest, ThemeInForce) {
  struct Case {
    std::optional<std::string> file;
    std::uint8_t scheme;
    shell::ThemeKind windows;
    const char* expected;
  };
  using K = shell::ThemeKind;
  for (const Case& c : {Case{"nord", kSchemeLight, K::Light, "nord"}, Case{"nord\n", kSchemeDark, K::Dark, "nord"},
                        Case{"Dracula ", kSchemeLight, K::Dark, "light"}, Case{"Nord", kSchemeDark, K::Light, "dark"},
                        Case{std::nullopt, kSchemeDark, K::Light, "dark"},
                        Case{std::nullopt, kSchemeLight, K::Dark, "light"},
                        Case{std::nullopt, kSchemeUnknown, K::Light, "light"},
                        Case{std::nullopt, kSchemeUnknown, K::Unknown, "dark"},
                        Case{std::nullopt, kSchemeUnknown, K::Dark, "dark"}}) {
    // Without this, a row with no file would read the id left by the row before it.
    std::filesystem::remove(config() / "theme");
    if (c.file) put("theme", *c.file);
    store_desktop_scheme(c.scheme);
    for (auto* w : {welcome, settings, panel}) w->theme_kind = c.windows;
    EXPECT_EQ(theme_in_force(shell).id, c.expected) << c.file.value_or("<none>") << " scheme " << int(c.scheme);
  }
}

// With a source installed, its answer replaces the scheme passed in, even when that answer is
// Unknown. The windows still say light at the end, yet the theme is dark, whereas the same unknown
// scheme without a source gives "light" in the table above.
TEST_F(ThemeTest, SchemeSourceIsTheAuthorityOverTheWindows) {
  for (auto* w : {welcome, settings, panel}) w->theme_kind = shell::ThemeKind::Light;
  record_desktop_scheme(kSchemeLight);
  EXPECT_EQ(desktop_scheme(), kSchemeLight) << "no source: the windows' report";
  set_desktop_scheme_source([] { return shell::ThemeKind::Unknown; });
  record_desktop_scheme(kSchemeLight);
  EXPECT_EQ(desktop_scheme(), kSchemeUnknown);
  EXPECT_EQ(theme_in_force(shell).id, "dark") << "an unknown scheme counts as dark";
}

TEST_F(ThemeTest, SetThemeStoresAppliesAndAnnounces) {
  store_desktop_scheme(kSchemeDark);
  ASSERT_TRUE(set_theme(shell, "bubblegum-light"));
  EXPECT_EQ(get("theme"), "bubblegum-light");
  // This theme has a dark partner, but an explicit pick is not swapped to suit the desktop.
  EXPECT_EQ(themes_announced(), std::vector<nlohmann::json>{"bubblegum-light"}) << "kept on a dark desktop";
  auto sent = accents();
  ASSERT_EQ(sent.size(), 1u);
  // The accent #d81b7f is sent as three floats, each byte divided by 255.
  EXPECT_FLOAT_EQ(sent[0].red, 0xd8 / 255.0f);
  EXPECT_FLOAT_EQ(sent[0].green, 0x1b / 255.0f);
  EXPECT_FLOAT_EQ(sent[0].blue, 0x7f / 255.0f);
}

// The first call fails on the id, which differs from a shipped one only in case. The second uses a
// valid id, so only the missing folder can stop it.
TEST_F(ThemeTest, SetThemeRefusals) {
  put("theme", "nord");
  auto unknown = set_theme(shell, "Nord");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(message(unknown.error()), "Nord is not a theme Borvix ships");
  lose_config_dir();
  auto no_dir = set_theme(shell, "dracula");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(message(no_dir.error()), "no config directory to save the theme in");
  // Checked once after both calls, so neither refusal may have announced a theme or sent an
  // accent.
  EXPECT_TRUE(themes_announced().empty());
  EXPECT_TRUE(accents().empty());
}

// "light" names "dark" as its partner, so a switch to a dark desktop stores the partner, records
// the new scheme and sends the accent #21c9f0, which is 33, 201, 240.
TEST_F(ThemeTest, PairedThemeFollowsTheDesktop) {
  store_desktop_scheme(kSchemeLight);
  put("theme", "light");
  follow_desktop_theme(shell, true);
  EXPECT_EQ(get("theme"), "dark");
  EXPECT_EQ(desktop_scheme(), kSchemeDark);
  EXPECT_EQ(themes_announced(), std::vector<nlohmann::json>{"dark"});
  auto sent = accents();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FLOAT_EQ(sent[0].red, 33 / 255.0f);
  EXPECT_FLOAT_EQ(sent[0].green, 201 / 255.0f);
  EXPECT_FLOAT_EQ(sent[0].blue, 240 / 255.0f);
}

// "nord" has no partner, so the switch to light leaves it alone and sends nothing. With no file
// there is no pick to replace: the default for the scheme is applied, but storing it would turn a
// default into a choice.
TEST_F(ThemeTest, UnpairedThemeStaysAndMissingThemeIsAnnouncedUnstored) {
  store_desktop_scheme(kSchemeDark);
  put("theme", "nord");
  follow_desktop_theme(shell, false);
  EXPECT_EQ(get("theme"), "nord");
  EXPECT_TRUE(themes_announced().empty());
  EXPECT_TRUE(accents().empty());

  std::filesystem::remove(config() / "theme");
  follow_desktop_theme(shell, true);
  EXPECT_FALSE(get("theme")) << "nothing is written";
  EXPECT_EQ(themes_announced(), std::vector<nlohmann::json>{"dark"});
  // One accent in total, from the second call alone.
  EXPECT_EQ(accents().size(), 1u);
}

TEST_F(ThemeTest, FollowedThemeThatCannotBeSavedIsStillApplied) {
  if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root from writing";
  store_desktop_scheme(kSchemeDark);
  put("theme", "github-dark");
  // Without the write bit no entry can be created or renamed in the folder, while the theme file
  // in it can still be read.
  std::filesystem::permissions(config(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  follow_desktop_theme(shell, false);
  // Restored before the first assertion, so the file can be read normally and a failure does not
  // leave the folder locked.
  std::filesystem::permissions(config(), std::filesystem::perms::owner_all);
  EXPECT_EQ(get("theme"), "github-dark");
  ASSERT_EQ(testing::logged().size(), 1u);
  // A starts-with check: the text after the colon is the reason for the failure and is not pinned
  // down.
  EXPECT_EQ(testing::logged()[0].rfind("followed the desktop to github-light but could not save it: ", 0), 0u);
  EXPECT_EQ(themes_announced(), std::vector<nlohmann::json>{"github-light"});
}

// Every window reports one desktop switch; the first report acts, the others find it done.
TEST_F(ThemeTest, ThreeWindowsReportingOneSwitchActOnce) {
  // Copies the current hooks and replaces one, so the window handlers reach the real follow
  // function and the other hooks stay as they were.
  CoreHooks h = core_hooks();
  h.follow_desktop_theme = follow_reported_theme;
  set_core_hooks(h);
  for (auto* w : {welcome, settings, panel}) install_window_event_handler(shell, *w);
  store_desktop_scheme(kSchemeDark);
  put("theme", "github-dark");
  shell::WindowEvent e{shell::WindowEvent::Kind::ThemeChanged};
  e.theme = shell::ThemeKind::Light;
  for (auto* w : {welcome, settings, panel}) w->fire(e);
  EXPECT_EQ(get("theme"), "github-light");
  EXPECT_EQ(themes_announced(), std::vector<nlohmann::json>{"github-light"});
  EXPECT_EQ(accents().size(), 1u);
}

// The source returns Unknown first, so nothing moves: the stored scheme stays dark and the theme
// stays "light". Then it returns Light against a report of dark, and "dark" changes to "light",
// which shows that the report only triggers the question.
TEST_F(ThemeTest, ReportedChangeAsksTheInstalledSource) {
  store_desktop_scheme(kSchemeDark);
  put("theme", "light");
  set_desktop_scheme_source([] { return shell::ThemeKind::Unknown; });
  follow_reported_theme(shell, false);  // the GTK theme says light, the desktop setting knows nothing
  EXPECT_EQ(get("theme"), "light");
  EXPECT_TRUE(themes_announced().empty());
  EXPECT_EQ(desktop_scheme(), kSchemeDark);
  // A dark theme with a light partner is needed here, or the switch to light would have nothing to
  // change.
  put("theme", "dark");
  set_desktop_scheme_source([] { return shell::ThemeKind::Light; });
  follow_reported_theme(shell, true);  // the report says dark, the desktop setting says light
  EXPECT_EQ(get("theme"), "light");
  EXPECT_EQ(themes_announced(), std::vector<nlohmann::json>{"light"});
}

}  // namespace
}  // namespace borvix::app
