/*
 * Assembles the settings document from the settings files, the theme tables, the token's standing
 * and the installed core hooks, and announces account changes. The document carries the bounds
 * next to the values, so a page can draw its controls without constants of its own.
 * `broadcast_account_change` sends no data to the window, just the signal to fetch the document
 * again, while the capture thread receives the decision itself.
 */
#include "app/settings/settings_state.hpp"

#include <filesystem>

#include "app/core/core_hooks.hpp"
#include "app/core/current_tier.hpp"
#include "app/core/settings_store.hpp"
#include "app/events/hotkey_status.hpp"
#include "app/settings/settings_values.hpp"
#include "app/signin/token.hpp"
#include "app/theme/panel_frame.hpp"
#include "app/theme/theme_in_force.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

namespace {

using nlohmann::json;

// The token's text stays out of the document; the page learns whether there is one. "signedIn" and
// "refused" are separate facts: a stored token the service has refused still counts as signed in
// here.
json account_json() {
  json a = json::object();
  a["apiUrl"] = client::api_base_url();
  a["dev"] = uses_development_token();
  a["limited"] = token_is_web_limited();
  a["refused"] = token_is_refused();
  a["signedIn"] = current_sign_in_token().has_value();
  return a;
}

// Both token lists go into one object, the syntax tokens second, so a name present in both would
// keep its syntax value.
json theme_json(const Theme& theme) {
  json tokens = json::object();
  for (const auto& t : theme.tokens) tokens[std::string(t.name)] = t.value;
  for (const auto& t : syntax_tokens(theme)) tokens[std::string(t.name)] = t.value;
  return json{{"dark", theme.dark}, {"id", theme.id}, {"label", theme.label}, {"tokens", std::move(tokens)}};
}

// A hook that is not installed, a path that is absent and a file that can't be examined all read
// as false. The `error_code` overload keeps a file system error from throwing out of the document.
bool capture_shortcut_exists(const CoreHooks& hooks) {
  if (!hooks.capture_shortcut_path) return false;
  auto path = hooks.capture_shortcut_path();
  std::error_code ec;
  return path && std::filesystem::is_regular_file(*path, ec);
}

}  // namespace

// The order of these assignments does not affect the output, because nlohmann's default object
// sorts its keys.
json settings_state(shell::AppHandle& app) {
  // One copy of the hooks serves the whole document. Each hook may be empty and is tested before
  // it is called, since calling an empty one would fail.
  const CoreHooks hooks = core_hooks();
  json doc = json::object();
  const Theme& theme = theme_in_force(app);
  doc["account"] = account_json();
  doc["hotkey"] = hotkey_state_json(app);
  doc["theme"] = theme.id;
  json themes = json::array();
  for (const auto& t : THEMES) themes.push_back(theme_json(t));
  doc["themes"] = std::move(themes);
  doc["nativeCorners"] = native_corners(app);

  doc["archive"] = read_switch("archive");
  doc["numberCopies"] = read_switch("copy-numbers");
  doc["alwaysOnTop"] = read_switch("always-on-top");
  doc["panelScreenshottable"] = read_switch("panel-screenshottable");

  // No X11 window can be kept out of a screen capture, so the switch is not offered.
  doc["panelScreenshotSwitch"] = false;
  doc["panelScreenshotCost"] = kPanelScreenshotCost;
  doc["autostart"] = hooks.autostart_registered ? hooks.autostart_registered() : false;
  doc["autostartLabel"] = kAutostartLabel;
  doc["captureShortcut"] = capture_shortcut_exists(hooks);
  doc["captureShortcutWhere"] = kCaptureShortcutWhere;

  doc["transparency"] = load_transparency();
  doc["maxTransparency"] = kMaxTransparency;
  doc["uiScale"] = load_ui_scale();
  doc["minUiScale"] = kMinUiScale;
  doc["maxUiScale"] = kMaxUiScale;
  // Read once and used twice, so "streamSpeed" and "streamCharsPerSecond" describe the same stop
  // even if the file changes meanwhile. Stop 4 gives 100 characters a second.
  const std::uint8_t stop = load_stream_speed();
  doc["streamSpeed"] = stop;
  doc["minStreamSpeed"] = kMinStreamSpeed;
  doc["maxStreamSpeed"] = kMaxStreamSpeed;
  doc["streamCharsPerSecond"] = stream_rate(stop);
  doc["streamSpeedRates"] = stream_speed_rates();

  // These names must match the labels in "tiers" below, which is how a page can find the current
  // entry.
  doc["tier"] = current_tier() == kTierBest ? "Best" : "Fast";
  doc["tiers"] = json::array({json{{"credits", 1}, {"label", "Fast"}}, json{{"credits", 20}, {"label", "Best"}}});
  doc["version"] = build::version;
  // The address a copied bug report goes to: the build's own, so a release
  // never names the development address.
  doc["supportEmail"] = build::support_email;
  return doc;
}

void broadcast_account_change(shell::AppHandle& app) {
  // emit_to reaches only an existing window; the main window may never have been opened.
  (void)app.emit_to("settings", "borvix://settings-changed", nullptr);
  // Having a token is not enough: one marked as refused stops captures too, so this must be called
  // after the token or its refusal record has been updated.
  const bool allowed = current_sign_in_token().has_value() && !token_is_refused();
  // A failed send is logged and goes no further, so the caller's sign-in or sign-out still
  // completes.
  if (auto sent = capture::send_to_capture_thread(capture::cmd::SetCaptureAllowed{allowed}); !sent)
    logf("the capture thread was not told about the account change: {}", sent.error());
}

}  // namespace borvix::app
