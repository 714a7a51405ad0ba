/*
 * Fills the events thread's table of functions with the app's real operations. Many entries just
 * pass their arguments on together with the app handle. Opening a conversation is a sequence: the
 * submission becomes an ask input, the live conversation is replaced, the previous one is
 * archived, and the ask starts under the new id.
 */
#include "app/events/events_services.hpp"

#include "app/archive/archive_writer.hpp"
#include "app/ask/ask_stream.hpp"
#include "app/ask/conversation.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/core/settings_store.hpp"
#include "app/events/hotkey_status.hpp"
#include "app/panel/panel_parking.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {

// The capture a sent submission opens: its picture, with no turns, question or thread yet.
AskInput ask_input_for(capture::CaptureSubmission& submission) {
  // The bytes are copied into the input and the submission's own are cleared at once, so one copy
  // of the picture is held from here on. The submission has no picture afterwards, but its
  // question can still be read.
  AskInput input;
  input.picture.assign(submission.picture.bytes.begin(), submission.picture.bytes.end());
  submission.picture.bytes.clear();
  input.content = AskContent{submission.picture.width, submission.picture.height, submission.picture.format};
  input.model = submission.tier == capture::Tier::Best ? ModelChoice::Best : ModelChoice::Fast;
  return input;
}

}  // namespace

EventsServices default_events_services(shell::AppHandle& app) {
  // The lambdas keep this plain pointer, so the handle must outlive the returned table and its
  // copies.
  shell::AppHandle* a = &app;
  EventsServices s;
  s.post_announce_capturing = [a](nlohmann::json payload, capture::ScreenRect selection) {
    return post_announce_capturing(*a, std::move(payload), selection);
  };
  s.post_open_account_section = [a] { return post_open_account_section(*a); };
  s.post_show_panel_notice = [a](std::string text) { return post_show_panel_notice(*a, std::move(text)); };
  s.post_hide_visible_panel = [a](std::shared_ptr<capture::HideReply> reply) {
    return post_hide_visible_panel(*a, std::move(reply));
  };
  s.post_unhide_panel = [a] { return post_unhide_panel(*a); };
  s.report_failure_to_panel = [a](std::string text) { report_failure_to_panel(*a, std::move(text)); };
  s.has_live_conversation = [] {
    return with_live_conversation([](std::optional<LiveConversation>& c) { return c.has_value(); });
  };
  s.open_conversation = [a](capture::CaptureSubmission submission) {
    AskInput capture = ask_input_for(submission);
    // The conversation takes the input without a question and gets the question separately, while
    // the ask needs it inside the input. The copy has to be made before `capture` is moved away
    // below.
    AskInput first = capture;
    first.question = submission.question;
    auto opened = open_live_conversation(std::move(capture), submission.question);
    // There is nothing to archive when no conversation was open. The result is dropped, so a
    // failed archive does not hold back the new ask.
    if (opened.previous) (void)archive_conversation(*a, std::move(opened.previous));
    spawn_ask(*a, std::move(first), opened.id);
  };
  s.save_hotkey = [](std::string_view spec) -> TextResult<void> {
    return write_text_setting("hotkey", text::trim(spec), "no config directory to save the hotkey in");
  };
  s.delete_hotkey_file = [] { (void)remove_setting("hotkey"); };
  s.set_tray_tooltip = [a](std::string text) {
    auto status = a->try_state<HotkeyStatus>();
    if (!status) return;
    // The shared pointer is copied under the lock and the lock is released before posting. The
    // closure's copy keeps the tray icon alive until the main thread runs it.
    std::shared_ptr<shell::TrayIcon> tray;
    {
      std::lock_guard lock(status->hint_item_mutex);
      tray = status->tray;
    }
    if (!tray) return;
    (void)a->run_on_main_thread([tray, text = std::move(text)] { (void)tray->set_tooltip(text); });
  };
  return s;
}

}  // namespace borvix::app
