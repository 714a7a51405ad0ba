// The settings-state document every window reads, and the account-change
// broadcast.
#include <gtest/gtest.h>

#include "app/core/current_tier.hpp"
#include "app/settings/settings_state.hpp"
#include "app/signin/token.hpp"
#include "borvix/build_settings.hpp"
#include "settings_test_support.hpp"

namespace borvix::app {
namespace {

using nlohmann::json;
using testing::SettingsTest;

// Puts the tier and the token records back to a known start before each test. Both are kept
// outside the fixture, so a value left by one test would otherwise show in the next.
class SettingsStateTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    store_current_tier(kTierFast);
    clear_token_records();
  }
};

TEST_F(SettingsStateTest, FreshInstallOnADarkDesktop) {
  // No theme is stored, so the document falls back to the desktop's scheme and reports "dark"
  // below.
  store_desktop_scheme(kSchemeDark);
  const json doc = settings_state(shell);

  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  // The comparison is exact, so a key added to or dropped from the document must be changed here
  // too, in its alphabetical place.
  const std::vector<std::string> expected_keys{
      "account", "alwaysOnTop", "archive", "autostart", "autostartLabel", "captureShortcut", "captureShortcutWhere",
      "hotkey", "maxStreamSpeed", "maxTransparency", "maxUiScale", "minStreamSpeed", "minUiScale", "nativeCorners",
      "numberCopies", "panelScreenshotCost", "panelScreenshotSwitch", "panelScreenshottable", "streamCharsPerSecond",
      "streamSpeed", "streamSpeedRates", "supportEmail", "theme", "themes", "tier", "tiers", "transparency", "uiScale",
      "version"};
  EXPECT_EQ(keys, expected_keys);
  // Position 1 is directly after the opening brace, so "account" is the first key in the written
  // text as well.
  EXPECT_EQ(doc.dump().find("\"account\""), 1u) << "written in ascending key order";

  EXPECT_EQ(doc["theme"], "dark");
  EXPECT_EQ(doc["transparency"], 3);
  EXPECT_EQ(doc["uiScale"], 100);
  EXPECT_EQ(doc["streamSpeed"], 10);
  // The speed counts from one into streamSpeedRates, so speed 10 picks the tenth entry, which is
  // 0.
  EXPECT_EQ(doc["streamCharsPerSecond"], 0);
  for (const char* s : {"archive", "numberCopies", "alwaysOnTop", "panelScreenshottable"}) EXPECT_EQ(doc[s], true) << s;
  EXPECT_EQ(doc["tier"], "Fast");
  EXPECT_EQ(doc["tiers"], json::parse(R"([{"credits":1,"label":"Fast"},{"credits":20,"label":"Best"}])"));
  EXPECT_EQ(doc["streamSpeedRates"], json::parse("[25,50,75,100,125,150,175,200,225,0]"));
  EXPECT_EQ(doc["panelScreenshotSwitch"], false) << "X11 cannot keep a window out of a capture";
  EXPECT_EQ(doc["nativeCorners"], false);
  EXPECT_EQ(doc["autostart"], false);
  EXPECT_EQ(doc["captureShortcut"], false);
  EXPECT_EQ(doc["autostartLabel"], "Start at login");
  EXPECT_EQ(doc["version"], "1.0.25");
  EXPECT_EQ(doc["supportEmail"], build::support_email) << "the build's address, the one the mail link uses";
  EXPECT_EQ(doc["hotkey"], json::parse(R"({"default":"win+shift+q","forced":false,"forcedBy":"BORVIX_HOTKEY",
                                           "spec":"win+shift+q","trigger":"win+shift+q"})"));
  const auto& a = doc["account"];
  // Compared with what the token functions answer, not with fixed values, so the test holds
  // whether or not a token is present where it runs.
  EXPECT_EQ(a["signedIn"], current_sign_in_token().has_value());
  EXPECT_EQ(a["dev"], uses_development_token());
  EXPECT_EQ(a["refused"], false);
  EXPECT_EQ(a["limited"], false);
  EXPECT_TRUE(a["apiUrl"].is_string());
}

TEST_F(SettingsStateTest, ThemesCarryTheirPalettesAndTheirSchemesCodeColours) {
  put("theme", "no-such-theme");
  store_desktop_scheme(kSchemeLight);
  const json doc = settings_state(shell);
  EXPECT_EQ(doc["theme"], "light") << "an unknown stored id gives the desktop's default";
  ASSERT_EQ(doc["themes"].size(), 16u);
  for (const auto& t : doc["themes"]) {
    // The four members are id, label, dark and tokens.
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(t["tokens"].size(), 16u) << t["id"];
  }
  // Themes are looked up by position here and below, so reordering the list breaks these checks
  // even when no palette has changed.
  EXPECT_EQ(doc["themes"][0]["id"], "light");
  EXPECT_EQ(doc["themes"][0]["label"], "Default (light)");
  EXPECT_EQ(doc["themes"][8]["id"], "gruvbox");
  EXPECT_EQ(doc["themes"][8]["tokens"]["--syn-keyword"], "#c678dd");
  EXPECT_EQ(doc["themes"][8]["tokens"]["--accent"], "#fe8019");
  EXPECT_EQ(doc["themes"][5]["id"], "solarized-light");
  EXPECT_EQ(doc["themes"][5]["dark"], false);
  EXPECT_EQ(doc["themes"][5]["tokens"]["--code-bg"], "#f4f6fa");
}

TEST_F(SettingsStateTest, ValuesAreReadFreshOnEveryCall) {
  put("stream-speed", "4");
  put("transparency", "80");
  put("archive", "Off");
  put("copy-numbers", "ON");
  put("tier", "best");  // the file is setup's; the document reports CURRENT_TIER
  // Set to differ from the Fast tier of SetUp, so that "Best" below can only come from this call.
  store_current_tier(kTierBest);
  ::setenv("BORVIX_HOTKEY", "ctrl+alt+k", 1);
  // The variable has to be set only during this call. The document holds finished values, so the
  // hotkey checks still work after it is unset.
  json doc = settings_state(shell);
  ::unsetenv("BORVIX_HOTKEY");
  EXPECT_EQ(doc["streamSpeed"], 4);
  // Speed 4 picks the fourth entry of the rate table 25, 50, 75, 100.
  EXPECT_EQ(doc["streamCharsPerSecond"], 100);
  // A stored 80 is brought down to 50; it is neither passed on as it stands nor replaced by the
  // default of 3.
  EXPECT_EQ(doc["transparency"], 50);
  // Letter case does not matter in a stored switch: "Off" reads as off and "ON" as on.
  EXPECT_EQ(doc["archive"], false);
  EXPECT_EQ(doc["numberCopies"], true);
  EXPECT_EQ(doc["tier"], "Best");
  EXPECT_EQ(doc["hotkey"]["forced"], true);
  EXPECT_EQ(doc["hotkey"]["forcedBy"], "BORVIX_HOTKEY");

  // Changing the file between two calls in one process would expose a value kept from the first
  // call.
  put("stream-speed", "9");
  doc = settings_state(shell);
  EXPECT_EQ(doc["streamSpeed"], 9);
  EXPECT_EQ(doc["streamCharsPerSecond"], 225);
}

TEST_F(SettingsStateTest, DesktopIntegrationStateComesFromItsOwners) {
  // Starts from a copy of the current hooks, so only the two replaced here differ. The path hook
  // reads root_ through the fixture and must not be called once the fixture is gone.
  CoreHooks h = core_hooks();
  h.autostart_registered = [] { return true; };
  h.capture_shortcut_path = [this] { return std::optional(root_ / "shortcut.desktop"); };
  set_core_hooks(h);
  EXPECT_EQ(settings_state(shell)["captureShortcut"], false) << "no file yet";
  std::filesystem::create_directories(root_ / "shortcut.desktop");
  EXPECT_EQ(settings_state(shell)["captureShortcut"], false) << "a folder is not the shortcut";
  // The folder is empty, so remove can delete it and free the name for the file.
  std::filesystem::remove(root_ / "shortcut.desktop");
  std::ofstream(root_ / "shortcut.desktop") << "[Desktop Entry]\n";
  json doc = settings_state(shell);
  EXPECT_EQ(doc["captureShortcut"], true);
  EXPECT_EQ(doc["autostart"], true);
}

TEST_F(SettingsStateTest, TokenFromTheEnvironmentIsSignedInNotDevelopment) {
  ::setenv("BORVIX_TOKEN", "tok-env", 1);
  json doc = settings_state(shell);
  ::unsetenv("BORVIX_TOKEN");
  EXPECT_EQ(doc["account"]["signedIn"], true);
  EXPECT_EQ(doc["account"]["dev"], false);
}

TEST_F(SettingsStateTest, AccountChangeTellsTheMainWindowAndTheCaptureThread) {
  ::setenv("BORVIX_TOKEN", "tok-env", 1);
  broadcast_account_change(shell);
  {
    // The refused token must equal the one in the environment, since it is the token in use that
    // decides. The lock ends with the block, before the next broadcast has to consult the record.
    std::lock_guard lock(refused_token_record().mutex);
    refused_token_record().token = "tok-env";
  }
  broadcast_account_change(shell);
  ::unsetenv("BORVIX_TOKEN");

  // Two broadcasts give two events and two commands, in order: the first from before the refusal,
  // the second from after it.
  auto changed = shell.emitted_named("borvix://settings-changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].target, "settings");
  EXPECT_TRUE(changed[0].payload.is_null());
  auto sent = sent_to_capture();
  ASSERT_EQ(sent.size(), 2u);
  // std::get throws if the command is of another kind, so this checks the type of the command as
  // well as its flag.
  EXPECT_TRUE(std::get<capture::cmd::SetCaptureAllowed>(sent[0]).allowed);
  EXPECT_FALSE(std::get<capture::cmd::SetCaptureAllowed>(sent[1]).allowed) << "a refused token may not capture";
}

TEST_F(SettingsStateTest, AccountChangeReachesTheCaptureThreadWithoutAMainWindow) {
  // A separate shell is used because the fixture's own has a main window. The command to the
  // capture thread must not depend on finding one.
  shell::FakeShell bare;  // no windows at all
  broadcast_account_change(bare);
  EXPECT_EQ(sent_to_capture().size(), 1u);
}

}  // namespace
}  // namespace borvix::app
