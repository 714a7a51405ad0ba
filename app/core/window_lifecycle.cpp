/*
 * Decides what window events and a later launch's arguments lead to. Close requests become a hide,
 * or a dismissal for the panel; a resized or newly focused panel is unparked; theme changes are
 * passed on. The panel, theme and sign-in work goes through functions in core_hooks(), and one
 * that is not set is skipped. A launch passes on a link, starts a capture or shows the main
 * window.
 */
#include "app/core/window_lifecycle.hpp"

#include "app/core/core_hooks.hpp"
#include "app/core/launch_arguments.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/core/onboarding.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

void handle_window_event(shell::AppHandle& app, std::string_view label, const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::CloseRequested:
      *event.prevent_close = true;
      if (label == kPanelLabel) {
        if (auto* panel = app.get_window(kPanelLabel))
          if (auto dismiss = core_hooks().dismiss_panel) dismiss(app, *panel);
      } else {
        hide_app_window(app, label);
      }
      break;
    case Kind::Resized:
    case Kind::Focused:
      if (label != kPanelLabel) break;
      // Both kinds share this branch, but losing the focus must not unpark the panel.
      if (event.kind == Kind::Focused && !event.focused) break;
      if (auto* panel = app.get_window(kPanelLabel)) {
        // A resize while minimised leaves the panel parked; restoring or focusing it unparks it.
        if (panel->is_minimized()) break;
        if (auto unpark = core_hooks().unpark_panel) unpark(app, *panel);
      }
      break;
    case Kind::ThemeChanged:
      if (auto follow = core_hooks().follow_desktop_theme) follow(app, event.theme == shell::ThemeKind::Dark);
      break;
    default:
      break;
  }
}

void install_window_event_handler(shell::AppHandle& app, shell::Window& window) {
  // The handler keeps a reference to app, so app must outlive it.
  window.on_event([&app, label = window.label()](const shell::WindowEvent& e) { handle_window_event(app, label, e); });
}

void hide_app_window(shell::AppHandle& app, std::string_view label) {
  // A label without a window is no error: the steps below still run for it.
  if (auto* w = app.get_window(label)) (void)w->hide();
  if (label == kWelcomeLabel) mark_onboarded();
  if (label == kSettingsLabel) {
    if (auto r = capture::send_to_capture_thread(capture::cmd::ResumeHotkey{}); !r)
      logf("could not restore the hotkey after recording: {}", r.error());
  }
}

void open_main_window(shell::AppHandle& app) { (void)post_show_main_window(app); }

void spawn_accept_launch_link(shell::AppHandle& app, std::string link) {
  // The hook is looked up before the task starts, so an unset one costs no task. The task owns the
  // hook and the link but only refers to app, which must outlive it.
  auto accept = core_hooks().accept_sign_in_link;
  if (!accept) return;
  (void)runtime().spawn_blocking([&app, accept = std::move(accept), link = std::move(link)] { accept(app, link); });
}

void handle_launch_arguments(shell::AppHandle& app, const shell::LaunchRequest& request) {
  // The working folder is not used.
  auto action = classify_launch(request.argv);
  if (auto* link = std::get_if<LaunchLink>(&action)) {
    spawn_accept_launch_link(app, std::move(link->link));
    return;
  }
  // Only a capture request that was sent ends here; a refused one is logged and falls through to
  // the main window, so the launch still shows something.
  if (std::holds_alternative<LaunchCapture>(action)) {
    auto sent = capture::send_to_capture_thread(capture::cmd::CaptureNow{});
    if (sent) return;
    logf("the shortcut could not start a capture: {}", sent.error());
  }
  open_main_window(app);
}

}  // namespace borvix::app
