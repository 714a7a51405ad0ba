/*
 * Connects the subsystems through tables of functions, so that one can call another without
 * depending on it directly. The core, sign-in and capture tables are handled alike: take the
 * current table, replace some entries, store it back, which leaves the other entries as they were.
 * app_main runs this before it starts the capture thread and before it builds the shell.
 */
#include "app/main/wiring.hpp"

#include "app/core/core_hooks.hpp"
#include "app/core/current_tier.hpp"
#include "app/core/open_with_shell.hpp"
#include "app/desktop/clipboard_gtk.hpp"
#include "app/desktop/color_scheme_watch.hpp"
#include "app/desktop_integration/desktop_integration_commands.hpp"
#include "app/desktop/desktop_opener.hpp"
#include "app/panel/clipboard_picture.hpp"
#include "app/panel/panel_commands.hpp"
#include "app/panel/panel_flags.hpp"
#include "app/proxy/proxy_launcher.hpp"
#include "app/settings/appearance_hooks.hpp"
#include "app/signin/sign_in.hpp"
#include "app/signin/sign_in_hooks.hpp"
#include "app/signin/transport.hpp"
#include "app/update/update_check.hpp"
#include "borvix/capture/capture_thread_state.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/capture/overlay/x11_overlay.hpp"
#include "borvix/capture/x11_capture_thread.hpp"

namespace borvix::app {

void wire_subsystems() {
  set_uri_opener(open_uri_with_desktop);

  CoreHooks core = core_hooks();
  core.accept_sign_in_link = [](shell::AppHandle& app, const std::string& link) { accept_sign_in_link(app, link); };
  core.forget_sign_in = [](shell::AppHandle& app, bool show_welcome) { forget_sign_in(app, show_welcome); };
  core.build_transport = [](shell::AppHandle& app, const std::string& token) { build_transport(app, token); };
  core.launch_local_proxy = [](const std::optional<std::filesystem::path>& logs, const std::string& api_base,
                               ProxyGuard& guard) { (void)launch_local_proxy(logs, api_base, guard); };
  // The check runs on the runtime's blocking pool, so the caller does not wait for it. The task
  // keeps only a pointer, so the AppHandle must outlive it.
  core.spawn_startup_update_check = [](shell::AppHandle& app) {
    auto* handle = &app;
    runtime().spawn_blocking([handle] { startup_update_check(*handle); });
  };
  // These installers work on the local table, so they have to run before it is moved into place by
  // set_core_hooks.
  install_panel_hooks(core);
  install_appearance_hooks(core);
  install_color_scheme_source(core);
  install_desktop_integration_hooks(core);
  set_core_hooks(std::move(core));

  SignInHooks sign_in = sign_in_hooks();
  sign_in.open_url = [](const std::string& url) { return open_with_shell(url); };
  set_sign_in_hooks(std::move(sign_in));

  capture::CaptureAppHooks capture_hooks = capture::capture_app_hooks();
  // Asks for the tier at each call instead of storing the start-up value, and passes it on as a
  // plain int.
  capture_hooks.current_tier = [] { return static_cast<int>(current_tier()); };
  // Never set on X11, so every capture hides the panel first.
  capture_hooks.panel_excluded = [] { return PANEL_EXCLUDED.load(); };
  capture::set_capture_app_hooks(std::move(capture_hooks));
  // Before the capture thread starts: it builds its overlay with this.
  // The overlay's picture copy goes to the same clipboard as the panel's.
  set_clipboard_sink(make_gtk_clipboard());
  // Each overlay gets its own PanelPictureClipboard. That object has no state and looks up the
  // sink at copy time, so it follows whatever set_clipboard_sink last stored.
  capture::set_x11_overlay_factory([](_XDisplay* display, capture::CaptureThreadState& state) {
    return capture::make_x11_overlay_with(display, state, std::make_shared<PanelPictureClipboard>());
  });
}

}  // namespace borvix::app
