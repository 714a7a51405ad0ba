#include "app/core/main_thread_closures.hpp"

#include <string_view>

#include "app/core/onboarding.hpp"

namespace borvix::app {

namespace {

// Show, then (optionally) unminimise, then focus; each failure is ignored.
void bring_forward(shell::Window& w, bool unminimize) {
  (void)w.show();
  if (unminimize) (void)w.unminimize();
  (void)w.set_focus();
}

void run_show_panel(shell::AppHandle& app, shell::Window& panel, ScreenRect selection) {
  if (auto show = core_hooks().show_panel) show(app, panel, selection);
}

void run_unpark_panel(shell::AppHandle& app, shell::Window& panel) {
  if (auto unpark = core_hooks().unpark_panel) unpark(app, panel);
}

}  // namespace

const char* main_window_label() { return is_onboarded() ? kSettingsLabel : kWelcomeLabel; }

bool panel_in_view(const shell::Window& panel) { return panel.is_visible() && !panel.is_minimized(); }

void show_main_window(shell::AppHandle& app) {
  const char* label = main_window_label();
  auto* w = app.get_window(label);
  if (!w) return;
  bring_forward(*w, true);
  // The page reads its state, and so the account, again: it may have changed
  // while the window was hidden, and that reading undoes a refusal that was an outage.
  if (std::string_view(label) == kSettingsLabel)
    (void)app.emit_to(kSettingsLabel, "borvix://settings-changed", nullptr);
}

void show_main_window_after_sign_in(shell::AppHandle& app) {
  if (auto* w = app.get_window(main_window_label())) bring_forward(*w, false);
}

void open_account_section(shell::AppHandle& app) {
  auto* w = app.get_window(main_window_label());
  if (!w) return;
  bring_forward(*w, true);
  (void)app.emit("borvix://section", "account");
}

void notify_signed_out(shell::AppHandle& app, bool show_welcome) {
  if (auto* panel = app.get_window(kPanelLabel)) {
    (void)panel->hide();
    (void)app.emit("borvix://dismissed", nullptr);
  }
  (void)app.emit_to(kWelcomeLabel, "borvix://signed-out", nullptr);
  if (show_welcome)
    if (auto* welcome = app.get_window(kWelcomeLabel)) bring_forward(*welcome, false);
}

void announce_capturing(shell::AppHandle& app, const nlohmann::json& payload, ScreenRect selection) {
  auto* panel = app.get_window(kPanelLabel);
  if (!panel) return;
  run_show_panel(app, *panel, selection);
  (void)app.emit("borvix://capturing", payload);
}

void show_restored_conversation(shell::AppHandle& app, const nlohmann::json& payload) {
  auto* panel = app.get_window(kPanelLabel);
  if (!panel) return;
  run_show_panel(app, *panel, ScreenRect{});
  (void)app.emit_to(kPanelLabel, "borvix://restored", payload);
}

void reveal_panel(shell::AppHandle& app) {
  auto* panel = app.get_window(kPanelLabel);
  if (!panel) return;
  if (!panel_in_view(*panel)) {
    run_unpark_panel(app, *panel);
    (void)panel->show();
  }
  (void)panel->set_focus();
}

void show_panel_failure(shell::AppHandle& app, const std::string& text) {
  auto* panel = app.get_window(kPanelLabel);
  if (!panel) return;
  if (!panel_in_view(*panel)) run_show_panel(app, *panel, ScreenRect{});
  (void)app.emit("borvix://failed", {{"message", text}, {"retryable", false}, {"capture_failed", true}});
}

void show_panel_notice(shell::AppHandle& app, const std::string& text) {
  auto* panel = app.get_window(kPanelLabel);
  if (!panel) return;
  // A notice does not take the focus.
  if (!panel_in_view(*panel)) {
    run_unpark_panel(app, *panel);
    (void)panel->show();
  }
  (void)app.emit_to(kPanelLabel, "borvix://notice", text);
}

void unhide_panel(shell::AppHandle& app) {
  if (auto* panel = app.get_window(kPanelLabel)) (void)panel->show();
}

void hide_visible_panel(shell::AppHandle& app, const std::shared_ptr<capture::HidePanelReply>& reply) {
  // The capture thread has given up waiting: the panel stays where it is.
  if (reply->current() != capture::HideAnswer::Pending) return;
  auto* panel = app.get_window(kPanelLabel);
  if (!panel || !panel_in_view(*panel)) {
    (void)reply->answer(capture::HideAnswer::NotHidden);
    return;
  }
  // The answer waits for the unmap: a panel still on screen would be in the frozen frame.
  const bool asked = panel->hide_for_capture([&app, reply](bool hidden) {
    if (reply->answer(hidden ? capture::HideAnswer::Hidden : capture::HideAnswer::NotHidden) || !hidden) return;
    // The capture went ahead without waiting and will not bring the panel back.
    if (auto* late = app.get_window(kPanelLabel)) (void)late->show();
  });
  if (!asked) (void)reply->answer(capture::HideAnswer::Hidden);
}

bool post_show_main_window(shell::AppHandle& app) {
  return app.run_on_main_thread([&app] { show_main_window(app); });
}

bool post_show_main_window_after_sign_in(shell::AppHandle& app) {
  return app.run_on_main_thread([&app] { show_main_window_after_sign_in(app); });
}

bool post_open_account_section(shell::AppHandle& app) {
  return app.run_on_main_thread([&app] { open_account_section(app); });
}

bool post_notify_signed_out(shell::AppHandle& app, bool show_welcome) {
  return app.run_on_main_thread([&app, show_welcome] { notify_signed_out(app, show_welcome); });
}

bool post_announce_capturing(shell::AppHandle& app, nlohmann::json payload, ScreenRect selection) {
  // The whole announcement is one closure: the panel's own events and
  // "borvix://capturing" go out from its place in the main thread's queue, so
  // they come before the answer's events, which the ask queues after this post.
  return app.run_on_main_thread(
      [&app, payload = std::move(payload), selection] { announce_capturing(app, payload, selection); });
}

bool post_show_restored_conversation(shell::AppHandle& app, nlohmann::json payload) {
  return app.run_on_main_thread([&app, payload = std::move(payload)] { show_restored_conversation(app, payload); });
}

bool post_reveal_panel(shell::AppHandle& app) {
  return app.run_on_main_thread([&app] { reveal_panel(app); });
}

bool post_show_panel_failure(shell::AppHandle& app, std::string text) {
  return app.run_on_main_thread([&app, text = std::move(text)] { show_panel_failure(app, text); });
}

bool post_show_panel_notice(shell::AppHandle& app, std::string text) {
  return app.run_on_main_thread([&app, text = std::move(text)] { show_panel_notice(app, text); });
}

bool post_unhide_panel(shell::AppHandle& app) {
  return app.run_on_main_thread([&app] { unhide_panel(app); });
}

bool post_hide_visible_panel(shell::AppHandle& app, std::shared_ptr<capture::HidePanelReply> reply) {
  bool posted = app.run_on_main_thread([&app, reply] { hide_visible_panel(app, reply); });
  if (!posted) (void)reply->answer(capture::HideAnswer::NotHidden);
  return posted;
}

}  // namespace borvix::app
