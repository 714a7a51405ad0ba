/*
 * Checks how the outcomes of the capture overlay turn into calls on the rest of the app. Most
 * tests build a Fixture, whose services note each call instead of acting on it, hand it one
 * outcome, then compare the calls, the tray, the hotkey status and the event sent to the settings
 * window. The pending hotkey request, the log sink and BORVIX_HOTKEY belong to the whole process,
 * so the Fixture resets them when built, and tests set their own values only after that. The last
 * two tests run the channel loop and the hotkey commands directly.
 */
#include "app/events/events_thread.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/events/hotkey_commands.hpp"
#include "app/events/hotkey_status.hpp"
#include "app/events/requested_hotkey.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/common/log.hpp"
#include "borvix/shell/fake_shell.hpp"

using namespace borvix;
using namespace borvix::app;
namespace out = borvix::capture::out;

namespace {

// Global because the log sink is a plain function pointer, which cannot carry a capture. Lines are
// copied, as a string_view does not own its text.
std::vector<std::string> g_log;
void capture_log(std::string_view line) { g_log.emplace_back(line); }

// Keeps the latest text for the tooltip and each item, not a history. An empty tooltip therefore
// means that nothing but an empty text was ever set.
class RecordingTray final : public shell::TrayIcon {
 public:
  const std::string& id() const override { return id_; }
  bool set_tooltip(const std::string& text) override {
    tooltip = text;
    return true;
  }
  bool set_item_text(const std::string& item, const std::string& text) override {
    items[item] = text;
    return true;
  }
  bool set_item_enabled(const std::string&, bool) override { return true; }
  std::string tooltip;
  std::map<std::string, std::string> items;

 private:
  std::string id_ = "tray";
};

// The events thread's view of the app, recording every call in order.
struct Fixture {
  shell::FakeShell shell;
  EventsServices services;
  // One list for all services, so a comparison checks the order across them as well as which were
  // called.
  std::vector<std::string> calls;
  bool conversation_open = false;
  // Makes the posting services return false, as when the main thread cannot be reached. The call
  // is still recorded.
  bool posts_fail = false;
  std::optional<std::string> save_error;
  nlohmann::json announced;
  std::optional<capture::CaptureSubmission> opened;
  std::shared_ptr<HotkeyStatus> status = std::make_shared<HotkeyStatus>();
  std::shared_ptr<RecordingTray> tray = std::make_shared<RecordingTray>();

  Fixture() {
    services.post_announce_capturing = [this](nlohmann::json payload, capture::ScreenRect) {
      calls.push_back("announce");
      announced = std::move(payload);
      return !posts_fail;
    };
    services.post_open_account_section = [this] { return record("account"); };
    services.post_show_panel_notice = [this](std::string t) { return record("notice " + t); };
    // Drops the reply without answering it, so a reply that is answered in a test was answered by
    // the handler.
    services.post_hide_visible_panel = [this](std::shared_ptr<capture::HideReply>) { return record("hide"); };
    services.post_unhide_panel = [this] { return record("unhide"); };
    services.report_failure_to_panel = [this](std::string t) { calls.push_back("failure " + t); };
    services.has_live_conversation = [this] { return conversation_open; };
    services.open_conversation = [this](capture::CaptureSubmission s) {
      calls.push_back("open");
      opened = std::move(s);
    };
    services.save_hotkey = [this](std::string_view spec) -> TextResult<void> {
      calls.push_back("save " + std::string(spec));
      if (save_error) return fail(*save_error);
      return {};
    };
    services.delete_hotkey_file = [this] { calls.push_back("delete"); };
    services.set_tray_tooltip = [this](std::string t) { tray->set_tooltip(t); };
    // The shell and the fixture share this one status object, so tests can read directly what the
    // handler changed.
    status->tray = tray;
    status->hint_item = "hint";
    shell.manage(status);
    set_requested_hotkey(NothingPending{});
    unsetenv("BORVIX_HOTKEY");
    // Emptied before the sink goes in, so g_log holds only lines logged during the current test.
    g_log.clear();
    set_log_sink(&capture_log);
  }
  ~Fixture() { set_log_sink(nullptr); }
  bool record(std::string what) {
    calls.push_back(std::move(what));
    return !posts_fail;
  }
  void handle(capture::OverlayOutcome o) { handle_overlay_outcome(shell, services, std::move(o)); }
  // Looks at the newest event only, and checks on the way that it was addressed to the settings
  // window.
  nlohmann::json last_hotkey_event() {
    auto events = shell.emitted_named("borvix://hotkey");
    EXPECT_FALSE(events.empty());
    EXPECT_EQ(events.back().target, "settings");
    return events.back().payload;
  }
};

TEST(EventsThread, ASentCaptureAnnouncesFirstAndOpensTheConversationLast) {
  Fixture f;
  auto submission = std::make_unique<capture::CaptureSubmission>();
  // One byte short of a KiB: the size is rounded down, so the payload says "kib":0.
  submission->picture.bytes.assign(1023, 1);
  submission->picture.source_width = 640;
  submission->picture.source_height = 480;
  submission->local_time = std::chrono::milliseconds(1500);
  submission->tier = capture::Tier::Best;
  f.handle(out::Submitted{std::move(submission)});
  EXPECT_EQ(f.calls, (std::vector<std::string>{"announce", "open"}));
  // The JSON object keeps its keys in alphabetical order, which makes comparing the dumped text
  // reliable. A question that was not set appears as null, and a Best capture costs 20 credits.
  EXPECT_EQ(f.announced.dump(),
            R"({"credits":20,"height":480,"kib":0,"local_ms":1500.0,"question":null,"tier":"Best","width":640})");
  ASSERT_TRUE(f.opened);
  // The picture still has all its bytes after the payload was built, so announcing must not
  // consume the submission.
  EXPECT_EQ(f.opened->picture.bytes.size(), 1023u);
}

TEST(EventsThread, CapturingPayloadOfAFastCaptureWithAQuestion) {
  // The tier is left alone, so this also pins the default: Fast, at 1 credit.
  capture::CaptureSubmission s;
  s.picture.bytes.assign(4096, 0);
  s.question = "what is this?";
  s.local_time = std::chrono::microseconds(2250);
  const auto p = capturing_payload(s);
  EXPECT_EQ(p["credits"], 1);
  EXPECT_EQ(p["kib"], 4);
  EXPECT_EQ(p["tier"], "Fast");
  EXPECT_EQ(p["question"], "what is this?");
  // Fractions of a millisecond survive: 2250 microseconds are 2.25 ms.
  EXPECT_DOUBLE_EQ(p["local_ms"].get<double>(), 2.25);
}

TEST(EventsThread, SimpleOutcomes) {
  struct Case {
    // A factory rather than a value, because the handler takes its outcome by move and the table
    // is const.
    std::function<capture::OverlayOutcome()> outcome;
    bool conversation_open;
    std::vector<std::string> calls;
  };
  // A failed copy is reported by where the user is looking: as a notice with a conversation open,
  // otherwise as a failure. Both carry the "Could not copy: " prefix, while an overlay failure is
  // passed on word for word.
  const Case cases[] = {
      {[] { return out::CaptureRefused{}; }, false, {"account"}},
      {[] { return out::Dismissed{}; }, false, {}},
      {[] { return out::OverlayFailed{"the capture backend returned no frame"}; },
       false,
       {"failure the capture backend returned no frame"}},
      {[] { return out::CopyFailed{"nothing frozen to copy"}; },
       false,
       {"failure Could not copy: nothing frozen to copy"}},
      {[] { return out::CopyFailed{"nothing frozen to copy"}; },
       true,
       {"notice Could not copy: nothing frozen to copy"}},
      {[] { return out::RestorePanel{}; }, false, {"unhide"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.conversation_open = c.conversation_open;
    f.handle(c.outcome());
    EXPECT_EQ(f.calls, c.calls);
  }
}

TEST(EventsThread, AHideThatCannotBePostedIsAnsweredNotHidden) {
  Fixture f;
  auto reply = std::make_shared<capture::HideReply>();
  f.handle(out::HidePanel{reply});
  EXPECT_EQ(reply->current(), capture::HideAnswer::Pending);  // the main thread answers it
  // With the post refused, the main thread will not answer, so the handler has to, or whoever
  // waits on the reply would be left without one. The same reply can be reused because it is still
  // pending.
  f.posts_fail = true;
  f.handle(out::HidePanel{reply});
  EXPECT_EQ(reply->current(), capture::HideAnswer::NotHidden);
  EXPECT_EQ(reply->wakes(), 1u);
}

TEST(EventsThread, ABindWithNothingPendingUpdatesStatusHintAndTooltipOnly) {
  Fixture f;
  // No request led to this bind, so it is shown everywhere but not stored, and the event's kind is
  // "unsaved".
  f.handle(out::HotkeyBound{"Shift+Win+Q", "Shift+Win+Q"});
  EXPECT_EQ(f.tray->items["hint"], "Press Shift+Win+Q to capture");
  EXPECT_EQ(f.status->hint_text, "Press Shift+Win+Q to capture");
  EXPECT_EQ(f.status->spec, "Shift+Win+Q");
  EXPECT_EQ(f.status->trigger, "Shift+Win+Q");
  EXPECT_EQ(f.tray->tooltip, "Borvix — Shift+Win+Q");
  EXPECT_TRUE(f.calls.empty());  // nothing saved or deleted
  EXPECT_EQ(f.last_hotkey_event().dump(),
            R"({"error":null,"kind":"unsaved","spec":"Shift+Win+Q","trigger":"Shift+Win+Q"})");
}

TEST(EventsThread, BindsMatchingARequestSaveOrDeleteTheSetting) {
  struct Case {
    RequestedHotkey request;
    const char* bound;
    bool forced;
    std::optional<std::string> save_error;
    std::vector<std::string> calls;
    bool still_pending;
    nlohmann::json error;
  };
  // Requests match a bind whatever the case of the letters, and the bound spelling is the one
  // saved. Asking for the default deletes the file instead. A bind forced by the environment
  // settles the request without saving, and a failed save settles it too but puts the reason in
  // the event.
  const Case cases[] = {
      {DefaultRequested{}, "Shift+Win+Q", false, std::nullopt, {"delete"}, false, nullptr},
      {SpecRequested{"ctrl+alt+q"}, "Ctrl+Alt+Q", false, std::nullopt, {"save Ctrl+Alt+Q"}, false, nullptr},
      {SpecRequested{"ctrl+alt+q"}, "Ctrl+Alt+Q", true, std::nullopt, {}, false, nullptr},
      // The old combination put back first: the request waits for its own bind.
      {SpecRequested{"ctrl+alt+q"}, "Shift+Win+Q", false, std::nullopt, {}, true, nullptr},
      {SpecRequested{"ctrl+alt+q"},
       "Ctrl+Alt+Q",
       false,
       std::string("no config directory to save the hotkey in"),
       {"save Ctrl+Alt+Q"},
       false,
       "Bound, but not saved for next time: no config directory to save the hotkey in"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Has to come after the Fixture, whose constructor unsets the variable; the same goes for the
    // request set below.
    if (c.forced) setenv("BORVIX_HOTKEY", "ctrl+alt+q", 1);
    f.save_error = c.save_error;
    set_requested_hotkey(c.request);
    f.handle(out::HotkeyBound{c.bound, c.bound});
    EXPECT_EQ(f.calls, c.calls) << c.bound;
    EXPECT_EQ(!std::holds_alternative<NothingPending>(requested_hotkey()), c.still_pending) << c.bound;
    EXPECT_EQ(f.last_hotkey_event()["error"], c.error) << c.bound;
    unsetenv("BORVIX_HOTKEY");
  }
}

TEST(EventsThread, RefusalsUpdateTheHintAndLogButNeverTheTooltipOrFile) {
  {
    Fixture f;
    set_requested_hotkey(SpecRequested{"ctrl+alt+x"});
    // The three values are the combination tried, the reason and what is still bound. The old
    // hotkey still works here, so the hint and status name it.
    f.handle(out::HotkeyReport{"Ctrl+Alt+X", "another application is already using that combination", "Shift+Win+Q"});
    EXPECT_TRUE(std::holds_alternative<NothingPending>(requested_hotkey()));
    EXPECT_EQ(f.tray->items["hint"], "Press Shift+Win+Q to capture");
    EXPECT_EQ(f.status->trigger, "Shift+Win+Q");
    EXPECT_EQ(f.status->spec, "Shift+Win+Q");
    EXPECT_EQ(f.tray->tooltip, "");
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(g_log, std::vector<std::string>{
                         "Ctrl+Alt+X was refused: another application is already using that combination"});
    // The event's spec is the refused combination, while its trigger is the one still in force.
    // Its error is the same sentence as the log line.
    EXPECT_EQ(f.last_hotkey_event().dump(),
              R"({"error":"Ctrl+Alt+X was refused: another application is already using that combination",)"
              R"("kind":"refused","spec":"Ctrl+Alt+X","trigger":"Shift+Win+Q"})");
  }
  {
    Fixture f;
    // Set by hand to show that it outlives a refusal that leaves nothing bound: the trigger is
    // emptied, but the spec stays.
    f.status->spec = "Shift+Win+Q";
    f.handle(out::HotkeyReport{"ctrl+foo", "unrecognised key or modifier: \"foo\"", std::nullopt});
    EXPECT_EQ(f.tray->items["hint"], "No hotkey bound — open Borvix to set one");
    EXPECT_EQ(f.status->trigger, "");
    EXPECT_EQ(f.status->spec, "Shift+Win+Q");
    EXPECT_EQ(f.last_hotkey_event()["trigger"], "");
  }
}

TEST(EventsThread, EndsWhenTheCaptureThreadHasGoneAfterItsLastOutcome) {
  Fixture f;
  auto [tx, rx] = make_channel<capture::OverlayOutcome>();
  tx.send(out::OverlayFailed{"the app ended before it configured the capture thread"});
  // Drops the only sender. The loop must still deliver the outcome already queued and then return;
  // if it missed the closed channel, this test would hang.
  tx.reset();
  handle_overlay_outcomes(f.shell, f.services, rx);
  EXPECT_EQ(f.calls, std::vector<std::string>{"failure the app ended before it configured the capture thread"});
}

TEST(HotkeyCommands, ForcedByTheEnvironmentOrRecordedAndSent) {
  setenv("BORVIX_HOTKEY", "ctrl+q", 1);
  EXPECT_EQ(set_hotkey("ctrl+alt+q").error(), kHotkeyForced);
  EXPECT_EQ(reset_hotkey().error(), kHotkeyForced);
  // This shell has no HotkeyStatus to manage, so the state has to be put together without one.
  shell::FakeShell shell;
  EXPECT_EQ(hotkey_state_json(shell)["forced"], true);
  setenv("BORVIX_HOTKEY", "   ", 1);  // blank counts as unset
  // Earlier tests may have left a request behind, and the check below must see the one made here.
  set_requested_hotkey(NothingPending{});
  // No capture thread in this process: the inbox refuses, the request stays recorded.
  auto refused = set_hotkey("ctrl+foo");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), capture::kInboxStartingUp);
  // std::get throws unless a SpecRequested is stored, so this also checks the kind of request. The
  // state below still shows the default: a request that is only pending does not appear there.
  EXPECT_EQ(std::get<SpecRequested>(requested_hotkey()).spec, "ctrl+foo");
  EXPECT_EQ(
      hotkey_state_json(shell).dump(),
      R"({"default":"win+shift+q","forced":false,"forcedBy":"BORVIX_HOTKEY","spec":"win+shift+q","trigger":"win+shift+q"})");
  unsetenv("BORVIX_HOTKEY");
}

}  // namespace
