#pragma once
// What the events thread asks of other subsystems. Each window action is a
// post to the main thread that returns at once (false when the main loop has
// ended); the others run on the events thread. `default_events_services`
// wires them to the app's real operations; tests pass fakes.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "borvix/capture/hide_reply.hpp"
#include "borvix/capture/submission.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

struct EventsServices {
  // Posts: place and show the panel beside the selection, then "borvix://capturing".
  std::function<bool(nlohmann::json payload, capture::ScreenRect selection)> post_announce_capturing;
  // Posts: the settings (or welcome) window at its account section.
  std::function<bool()> post_open_account_section;
  // Posts: show the panel if hidden and its notice line.
  std::function<bool(std::string text)> post_show_panel_notice;
  // Posts: hide the visible panel and answer the reply (only while it is pending).
  std::function<bool(std::shared_ptr<capture::HideReply> reply)> post_hide_visible_panel;
  // Posts: show the panel again without focusing it.
  std::function<bool()> post_unhide_panel;
  // Archives the open conversation, then posts the failure to the panel.
  std::function<void(std::string text)> report_failure_to_panel;
  std::function<bool()> has_live_conversation;
  // Opens a new conversation for the submission, archives the replaced one on
  // this thread, then starts the ask.
  std::function<void(capture::CaptureSubmission submission)> open_conversation;
  // Writes the trimmed text to the "hotkey" file.
  std::function<TextResult<void>(std::string_view spec)> save_hotkey;
  // Deletes the "hotkey" file; errors are ignored.
  std::function<void()> delete_hotkey_file;
  // Posts: the tooltip of the tray icon "tray".
  std::function<void(std::string text)> set_tray_tooltip;
};

EventsServices default_events_services(shell::AppHandle& app);

}  // namespace borvix::app
