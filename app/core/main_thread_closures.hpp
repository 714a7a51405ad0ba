#pragma once
// The closures other threads post to the main thread, which owns every window.
// Each `post_*` packs the work and posts it with the shell's run-on-main-thread
// message (from the main thread itself it runs at once); a failed post is
// ignored, except for the hide request, which is then answered "not hidden" so
// the capture thread never waits for an answer that cannot come. The plain
// functions are the closures' bodies, for callers already on the main thread.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/core/core_hooks.hpp"
#include "borvix/capture/hide_reply.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr const char* kPanelLabel = "panel";
inline constexpr const char* kSettingsLabel = "settings";
inline constexpr const char* kWelcomeLabel = "welcome";

// "settings" once the welcome was finished, else "welcome".
const char* main_window_label();
// Visible and not minimised.
bool panel_in_view(const shell::Window& panel);

void show_main_window(shell::AppHandle& app);
void show_main_window_after_sign_in(shell::AppHandle& app);
void open_account_section(shell::AppHandle& app);
void notify_signed_out(shell::AppHandle& app, bool show_welcome);
void announce_capturing(shell::AppHandle& app, const nlohmann::json& payload, ScreenRect selection);
void show_restored_conversation(shell::AppHandle& app, const nlohmann::json& payload);
void reveal_panel(shell::AppHandle& app);
void show_panel_failure(shell::AppHandle& app, const std::string& text);
void show_panel_notice(shell::AppHandle& app, const std::string& text);
void unhide_panel(shell::AppHandle& app);
// Answers once the X server has taken the panel off the screen.
void hide_visible_panel(shell::AppHandle& app, const std::shared_ptr<capture::HidePanelReply>& reply);

bool post_show_main_window(shell::AppHandle& app);
bool post_show_main_window_after_sign_in(shell::AppHandle& app);
bool post_open_account_section(shell::AppHandle& app);
bool post_notify_signed_out(shell::AppHandle& app, bool show_welcome);
bool post_announce_capturing(shell::AppHandle& app, nlohmann::json payload, ScreenRect selection);
bool post_show_restored_conversation(shell::AppHandle& app, nlohmann::json payload);
bool post_reveal_panel(shell::AppHandle& app);
bool post_show_panel_failure(shell::AppHandle& app, std::string text);
bool post_show_panel_notice(shell::AppHandle& app, std::string text);
bool post_unhide_panel(shell::AppHandle& app);
// When the post fails, answers the reply "not hidden" itself.
bool post_hide_visible_panel(shell::AppHandle& app, std::shared_ptr<capture::HidePanelReply> reply);

}  // namespace borvix::app
