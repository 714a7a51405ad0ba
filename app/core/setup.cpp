/*
 * Brings the application up on one thread, in the numbered order of setup_app. Stored settings and
 * environment variables are read first and feed the hotkey status, the tray, the windows and
 * finally the settings sent to the capture thread. That thread's outcome receiver then passes to
 * the events thread. Hooks are tested before each call, so a subsystem that supplies none is
 * skipped. A failure of the tray, the capture hand-off or the events thread returns at once,
 * leaving the later steps undone.
 */
#include "app/core/setup.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "app/archive/archive_format.hpp"
#include "app/core/core_hooks.hpp"
#include "app/core/current_tier.hpp"
#include "app/core/first_run_seeds.hpp"
#include "app/core/launch_arguments.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/core/onboarding.hpp"
#include "app/core/proxy_guard.hpp"
#include "app/core/settings_store.hpp"
#include "app/core/tray.hpp"
#include "app/core/window_lifecycle.hpp"
#include "app/events/events_thread.hpp"
#include "app/events/hotkey_status.hpp"
#include "app/signin/token.hpp"
#include "borvix/capture/capture_thread.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/text.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

namespace {

// The rule of read_switch for text already in hand, so that callers can still tell "not set" from
// "off".
bool switch_text_on(const std::string& v) { return text::equals_ascii_ci(v, "on"); }

// Step 1: capture exclusion and floating of the panel.
void present_panel(shell::AppHandle& app, const CoreHooks& hooks) {
  auto* panel = app.get_window(kPanelLabel);
  if (!panel) return;
  const bool self_capture = env_nonempty("BORVIX_DEBUG_ALLOW_SELF_CAPTURE").has_value();
  if (self_capture) log_line("self-capture exclusion is OFF — the panel will appear in captures");
  auto shot = read_config_file("panel-screenshottable");
  // Only a stored value other than "on" hides the panel from captures; with no file it stays
  // capturable. The debug variable wins over the file.
  if (shot && !switch_text_on(*shot) && !self_capture && hooks.set_panel_capture_exclusion)
    hooks.set_panel_capture_exclusion(*panel, true);
  auto top = read_config_file("always-on-top");
  const bool floats = !top || switch_text_on(*top);
  if (hooks.set_panel_floats) hooks.set_panel_floats(floats);
  // The panel is created floating; only a stored "off" changes that.
  if (top && !floats && !panel->set_always_on_top(false))
    log_line("could not change whether the panel floats: the window manager refused the request");
}

}  // namespace

void settle_initial_tier() {
  std::uint8_t tier = kTierFast;
  if (auto env = env_nonempty("BORVIX_TIER")) {
    // A bad BORVIX_TIER does not fall back to the file: with BORVIX_TIER=slow and "best" stored,
    // the tier is still Fast.
    if (auto t = parse_tier(*env)) tier = *t;
    else logf("BORVIX_TIER={} is not one of fast, best — using Fast", *env);
  } else if (auto file = read_config_file("tier")) {
    tier = parse_tier(*file).value_or(kTierFast);
  }
  store_current_tier(tier);
}

namespace {

// Step 16.1: read again now, so the first-run hotkey seed counts.
capture::CaptureThreadSettings capture_settings(shell::AppHandle& app, const CoreHooks& hooks, bool signed_in,
                                                std::uint8_t ui_scale, const std::vector<std::string>& argv) {
  capture::CaptureThreadSettings s;
  auto env = env_nonempty("BORVIX_HOTKEY");
  auto file = read_config_file("hotkey");
  s.hotkey = env ? *env : file ? *file : kDefaultHotkey;
  // The old default is offered as a fallback only when nobody chose a hotkey; a chosen one is
  // passed on alone.
  if (!env && !file) s.fallback = kOldDefaultHotkey;
  if (hooks.theme_accent_in_force) s.accent = hooks.theme_accent_in_force(app);
  // The percentage becomes a factor with a fixed 1.1 on top: 100 gives 1.1 and 150 gives 1.65.
  s.ui_scale = static_cast<float>(static_cast<double>(ui_scale) / 100.0 * 1.1);
  s.captures_allowed = signed_in;
  s.capture_now = has_capture_argument(argv);
  s.number_copies = read_switch("copy-numbers");
  return s;
}

// Step 18: the "borvix-launch-link" thread waits for the capture thread's
// inbox (at most 5 s) so the sign-in's account change reaches it.
void start_launch_link_thread(shell::AppHandle& app, const CoreHooks& hooks, std::string link) {
  if (!hooks.accept_sign_in_link) return;
  try {
    // The thread is detached and holds app by reference, so app must outlive it; the hook and the
    // link are its own copies, because the caller's end with setup.
    std::thread([&app, accept = hooks.accept_sign_in_link, link = std::move(link)] {
      set_thread_name("borvix-launch-link");
      const auto start = std::chrono::steady_clock::now();
      // The steady clock keeps the limit at 5 s when the system time is changed. The link is
      // accepted afterwards even if the inbox never started.
      while (!capture::capture_inbox().started() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      accept(app, link);
    }).detach();
  } catch (const std::system_error& e) {
    // Reached when the system cannot start another thread; setup goes on without the sign-in.
    logf("could not accept the sign-in link Borvix was opened with: {}", e.what());
  }
}

// A capture thread that ends says why in its last message; with no events
// thread yet to read it, it would go unseen.
void log_capture_thread_reason(capture::OutcomeReceiver& outcomes) {
  std::optional<std::string> reason;
  // Empties the queue without waiting and keeps the last failure text. The other outcomes are
  // lost, which is fine only because setup fails right after this.
  while (auto outcome = outcomes.try_recv())
    if (auto* failed = std::get_if<capture::out::OverlayFailed>(&*outcome)) reason = failed->text;
  if (reason) logf("the capture thread stopped: {}", *reason);
}

}  // namespace

std::string configured_hotkey_text() {
  if (auto env = env_nonempty("BORVIX_HOTKEY")) return *env;
  if (auto file = read_config_file("hotkey")) return *file;
  return kDefaultHotkey;
}

std::uint8_t desktop_scheme_of(shell::AppHandle& app) {
  // The first window that exists decides, even when its theme is unknown: that gives 0 without
  // asking the others.
  for (const char* label : {kSettingsLabel, kWelcomeLabel, kPanelLabel}) {
    auto* w = app.get_window(label);
    if (!w) continue;
    switch (w->theme()) {
      case shell::ThemeKind::Dark: return 1;
      case shell::ThemeKind::Light: return 2;
      default: return 0;
    }
  }
  return 0;
}

TextResult<void> setup_app(shell::AppHandle& app, const SetupContext& context) {
  const CoreHooks hooks = core_hooks();

  present_panel(app, hooks);                                          // 1
  if (hooks.init_native_corners) hooks.init_native_corners(app);      // 2 (runs once per process)
  // What an earlier version left readable by others is closed first.
  tighten_settings_files();
  tighten_stored_data();
  const auto logs = logs_dir();                                       // 3

  // Read before the seeding of step 12, so on a first run the status and the tray start from the
  // default text. Step 16 reads the setting again.
  const std::string hotkey = configured_hotkey_text();                // 4
  {
    auto status = std::make_shared<HotkeyStatus>();
    status->spec = hotkey;
    status->trigger = hotkey;
    status->hint_text = fmt::format(kHintFormat, hotkey);
    (void)app.manage(status);
  }

  settle_initial_tier();                                                      // 5

  if (auto tray = build_tray(app, hotkey); !tray) return fail(tray.error());  // 6

  {                                                                   // 7
    // Registered first: an exit while the proxy starts must find it.
    auto guard = std::make_shared<ProxyGuard>();
    (void)app.manage(guard);
    // The guard is passed by reference and is the same object the shell now manages, so a stop
    // function put in it is visible to the exit work.
    if (hooks.launch_local_proxy) hooks.launch_local_proxy(logs, client::api_base_url(), *guard);
  }

  // Read once and used twice: for the transport here and as the capture thread's captures_allowed
  // in step 16, so both start from the same sign-in state.
  const auto token = current_sign_in_token();                         // 8
  if (token && hooks.build_transport) hooks.build_transport(app, *token);

  if (hooks.set_desktop_scheme) hooks.set_desktop_scheme(desktop_scheme_of(app));  // 9
  if (hooks.watch_desktop_scheme) hooks.watch_desktop_scheme(app);

  // Installed before step 15, the first point in this function where a window is shown.
  for (const char* label : {kSettingsLabel, kWelcomeLabel, kPanelLabel})  // 10
    if (auto* w = app.get_window(label)) install_window_event_handler(app, *w);

  // 100 percent stands when no hook loads a scale; the same value goes to the windows and to the
  // capture thread.
  std::uint8_t ui_scale = 100;                                        // 11
  if (hooks.load_ui_scale) ui_scale = hooks.load_ui_scale();
  if (hooks.set_ui_scale_percent) hooks.set_ui_scale_percent(ui_scale);
  if (hooks.resize_windows_to_scale) hooks.resize_windows_to_scale(app, ui_scale);

  // Has to run before capture_settings, which reads the "hotkey" file again.
  seed_default_hotkey();                                              // 12
  seed_autostart();                                                   // 13
  seed_capture_shortcut();                                            // 14

  if (!is_onboarded())                                                // 15
    if (auto* welcome = app.get_window(kWelcomeLabel)) {
      (void)welcome->show();
      (void)welcome->set_focus();
    }

  auto settings = capture_settings(app, hooks, token.has_value(), ui_scale, context.argv);  // 16
  // An empty function is allowed, for a capture thread that is already running.
  if (context.start_capture_thread)
    if (auto started = context.start_capture_thread(); !started) return fail(started.error());
  // The hand-off can be taken only once per process, so a second run of setup would stop here.
  auto handoff = capture::take_capture_handoff();
  if (!handoff) return fail("the capture thread was already handed its settings");
  if (!handoff->settings.send(std::move(settings))) {
    // The receiver is still ours at this point; after the next step it belongs to the events
    // thread.
    log_capture_thread_reason(handoff->outcomes);
    return fail("the capture thread ended before it was configured");
  }

  if (auto events = start_events_thread(app, std::move(handoff->outcomes)); !events)  // 17
    return fail(events.error());

  // Started only once the capture thread has its settings, since the link's thread waits for that
  // thread's inbox.
  if (auto link = find_launch_link(context.argv)) start_launch_link_thread(app, hooks, std::move(*link));  // 18

  // Comes after every step that can fail, so a setup that fails starts no update check.
  if (hooks.spawn_startup_update_check) hooks.spawn_startup_update_check(app);  // 19
  return {};                                                          // 20
}

}  // namespace borvix::app
