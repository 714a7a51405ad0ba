/*
 * Runs the closures that act on the welcome, settings and panel windows against a fake shell, and
 * compares the shell's journal, an ordered list of notes, with the exact steps expected. Direct
 * calls act at once on the test's thread, while the post_ functions queue work that run_pending
 * later carries out. The visible and minimized flags are set by hand before a call, because they
 * decide which branch a closure takes. A hide request also answers through a shared HideReply,
 * whose answer and wake count are checked beside the journal.
 */
#include <thread>

#include "app/core/main_thread_closures.hpp"
#include "app/core/onboarding.hpp"
#include "core_test_support.hpp"

using namespace borvix;
using namespace borvix::app;
using borvix::app::testing::CoreTest;
using nlohmann::json;
using Journal = std::vector<std::string>;

namespace {

class ClosuresTest : public CoreTest {};

TEST_F(ClosuresTest, MainWindowIsWelcomeUntilOnboarded) {
  show_main_window(shell);
  EXPECT_EQ(shell.journal(), (Journal{"welcome.show", "welcome.unminimize", "welcome.focus"}));
  // From here on the same call picks the settings window; nothing else about the shell has
  // changed.
  mark_onboarded();
  shell.clear_journal();
  show_main_window(shell);
  // The main window's page is told to read the state, and so the account, again.
  EXPECT_EQ(shell.journal(), (Journal{"settings.show", "settings.unminimize", "settings.focus",
                                      "emit settings borvix://settings-changed"}));
  shell.clear_journal();
  show_main_window_after_sign_in(shell);  // no unminimise step
  EXPECT_EQ(shell.journal(), (Journal{"settings.show", "settings.focus"}));
}

TEST_F(ClosuresTest, AccountSectionIsAnnouncedEvenWhenTheWelcomeIsChosen) {
  // Nobody is onboarded here, so the welcome is the window shown, yet the event is still broadcast
  // with * instead of being dropped.
  open_account_section(shell);
  EXPECT_EQ(shell.journal(),
            (Journal{"welcome.show", "welcome.unminimize", "welcome.focus", "emit * borvix://section"}));
  EXPECT_EQ(shell.emitted().at(0).payload, json("account"));
}

TEST_F(ClosuresTest, SignedOutHidesThePanelAndOnlyShowsTheWelcomeWhenAsked) {
  panel->visible = true;
  notify_signed_out(shell, false);
  EXPECT_EQ(shell.journal(), (Journal{"panel.hide", "emit * borvix://dismissed", "emit welcome borvix://signed-out"}));
  EXPECT_TRUE(shell.emitted().at(0).payload.is_null());
  shell.clear_journal();
  // No flag is set again between the two calls, and the second still hides the panel and sends
  // both events. Passing true only adds showing and focusing the welcome, without an unminimize
  // step.
  notify_signed_out(shell, true);
  EXPECT_EQ(shell.journal(), (Journal{"panel.hide", "emit * borvix://dismissed", "emit welcome borvix://signed-out",
                                      "welcome.show", "welcome.focus"}));
}

TEST_F(ClosuresTest, WithoutAPanelWindowOnlyTheSignOutAndHideRequestAct) {
  shell::FakeShell bare;
  bare.add_window("welcome");
  // Each of these looks for the panel window first and returns without a note when there is none.
  announce_capturing(bare, {{"kib", 3}}, {1, 2, 3, 4});
  show_restored_conversation(bare, json::object());
  reveal_panel(bare);
  show_panel_failure(bare, "x");
  show_panel_notice(bare, "y");
  unhide_panel(bare);
  EXPECT_TRUE(bare.journal().empty());
  // With no panel there is nothing to hide or dismiss, but the welcome page must still learn of
  // the sign-out.
  notify_signed_out(bare, true);
  EXPECT_EQ(bare.journal(), (Journal{"emit welcome borvix://signed-out", "welcome.show", "welcome.focus"}));
  auto reply = std::make_shared<capture::HideReply>();
  // The answer is there without run_pending: no unmap will ever come, so a waiting capture thread
  // has to be released at once.
  hide_visible_panel(bare, reply);
  EXPECT_EQ(reply->current(), capture::HideAnswer::NotHidden);
}

TEST_F(ClosuresTest, CapturingShowsThePanelBesideTheSelectionBeforeTheEvent) {
  json payload = {{"width", 640}, {"height", 480}, {"kib", 12}, {"local_ms", 4.5},
                  {"tier", "Best"}, {"credits", 20}, {"question", nullptr}};
  // The negative x reaches the hook unchanged; it is not clamped to the screen.
  announce_capturing(shell, payload, {-10, 20, 300, 200});
  EXPECT_EQ(shell.journal(), (Journal{"hook.show_panel panel -10,20,300,200", "emit * borvix://capturing"}));
  EXPECT_EQ(shell.emitted().at(0).payload, payload);
  // Keys come out in ascending order.
  EXPECT_EQ(shell.emitted().at(0).payload.dump(),
            R"({"credits":20,"height":480,"kib":12,"local_ms":4.5,"question":null,"tier":"Best","width":640})");
  shell.clear_journal();
  // A restored conversation has no selection to sit beside, so the hook gets an empty rectangle,
  // and the event goes to the panel alone.
  show_restored_conversation(shell, {{"turns", json::array()}});
  EXPECT_EQ(shell.journal(), (Journal{"hook.show_panel panel 0,0,0,0", "emit panel borvix://restored"}));
}

TEST_F(ClosuresTest, InViewTestDecidesWhatThePanelClosuresDo) {
  struct Case {
    const char* name;
    bool visible, minimized;
    Journal reveal, failure, notice;
  };
  // In view means visible and not minimized. A parked panel is both visible and minimized, so it
  // takes the same steps as a hidden one. Only reveal_panel takes the focus; a failure or a notice
  // leaves it where it is. A failure brings the panel back through show_panel, the other two
  // through unpark_panel.
  const Case cases[] = {
      {"in view", true, false, {"panel.focus"}, {"emit * borvix://failed"}, {"emit panel borvix://notice"}},
      {"parked",
       true,
       true,
       {"hook.unpark_panel panel", "panel.show", "panel.focus"},
       {"hook.show_panel panel 0,0,0,0", "emit * borvix://failed"},
       {"hook.unpark_panel panel", "panel.show", "emit panel borvix://notice"}},
      {"hidden",
       false,
       false,
       {"hook.unpark_panel panel", "panel.show", "panel.focus"},
       {"hook.show_panel panel 0,0,0,0", "emit * borvix://failed"},
       {"hook.unpark_panel panel", "panel.show", "emit panel borvix://notice"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed before each closure, since panel.show makes the panel visible and the next closure
    // would then take the in-view branch. Clearing the journal also drops the emitted events,
    // which is why at(0) below is the latest call's event.
    auto reset = [&] {
      panel->visible = c.visible;
      panel->minimized = c.minimized;
      shell.clear_journal();
    };
    reset();
    reveal_panel(shell);
    EXPECT_EQ(shell.journal(), c.reveal);
    reset();
    show_panel_failure(shell, "The capture was all black.");
    EXPECT_EQ(shell.journal(), c.failure);
    EXPECT_EQ(shell.emitted().at(0).payload.dump(),
              R"({"capture_failed":true,"message":"The capture was all black.","retryable":false})");
    reset();
    show_panel_notice(shell, "Could not copy: busy");
    EXPECT_EQ(shell.journal(), c.notice);
    EXPECT_EQ(shell.emitted().at(0).payload, json("Could not copy: busy"));
  }
  panel->visible = false;
  shell.clear_journal();
  // Undoing a hide only shows the window: no hook places it and it does not take the focus.
  unhide_panel(shell);
  EXPECT_EQ(shell.journal(), (Journal{"panel.show"}));
}

TEST_F(ClosuresTest, HideRequestIsAnsweredOnceAndOnlyHidesAPanelInView) {
  struct Case {
    bool visible, minimized;
    capture::HideAnswer want;
    Journal journal;
  };
  // A minimized panel counts as out of view even though visible is true, so the second row expects
  // NotHidden and an empty journal.
  const Case cases[] = {
      {true, false, capture::HideAnswer::Hidden, {"panel.hide_for_capture"}},
      {true, true, capture::HideAnswer::NotHidden, {}},
      {false, false, capture::HideAnswer::NotHidden, {}},
  };
  for (const auto& c : cases) {
    panel->visible = c.visible;
    panel->minimized = c.minimized;
    shell.clear_journal();
    auto reply = std::make_shared<capture::HideReply>();
    hide_visible_panel(shell, reply);
    shell.run_pending();  // the X server's unmap, for a panel in view
    EXPECT_EQ(reply->current(), c.want);
    // One wake in every row, so the waiting side gets a single answer whether or not the panel had
    // to be hidden.
    EXPECT_EQ(reply->wakes(), 1u);
    EXPECT_EQ(shell.journal(), c.journal);
  }
  // An answer already there (the capture thread gave up): nothing is hidden or changed.
  panel->visible = true;
  panel->minimized = false;
  shell.clear_journal();
  auto given_up = std::make_shared<capture::HideReply>();
  given_up->answer(capture::HideAnswer::Abandoned);
  hide_visible_panel(shell, given_up);
  EXPECT_EQ(given_up->current(), capture::HideAnswer::Abandoned);
  // The single wake is the one from answer above; a second would mean the request had answered
  // again.
  EXPECT_EQ(given_up->wakes(), 1u);
  EXPECT_TRUE(shell.journal().empty());
  EXPECT_TRUE(panel->visible);
}

// "Hidden" means the X server has unmapped the panel: until the unmap is
// reported the capture thread keeps waiting. One that gave up meanwhile will
// not restore the panel, so the panel comes back when the unmap arrives late.
TEST_F(ClosuresTest, HiddenIsAnsweredOnlyOnceTheUnmapIsReported) {
  panel->visible = true;
  auto reply = std::make_shared<capture::HideReply>();
  hide_visible_panel(shell, reply);
  EXPECT_FALSE(panel->visible);
  // The window is already invisible to the shell, but the answer waits for the unmap that
  // run_pending delivers below.
  EXPECT_EQ(reply->current(), capture::HideAnswer::Pending);
  shell.run_pending();
  EXPECT_EQ(reply->current(), capture::HideAnswer::Hidden);

  panel->visible = true;
  shell.clear_journal();
  auto late = std::make_shared<capture::HideReply>();
  hide_visible_panel(shell, late);
  // A wait of zero runs out at once and turns Pending into Abandoned. That answer is final, so the
  // unmap that follows cannot change it to Hidden.
  EXPECT_EQ(late->wait(std::chrono::milliseconds(0)), capture::HideAnswer::Abandoned);
  shell.run_pending();
  EXPECT_EQ(late->current(), capture::HideAnswer::Abandoned);
  EXPECT_EQ(shell.journal(), (Journal{"panel.hide_for_capture", "panel.show"}));
  EXPECT_TRUE(panel->visible);

  // Shown again before the unmap came: not hidden.
  auto shown = std::make_shared<capture::HideReply>();
  // The late unmap above left the panel visible, so this request really starts a hide.
  hide_visible_panel(shell, shown);
  unhide_panel(shell);
  shell.run_pending();
  EXPECT_EQ(shown->current(), capture::HideAnswer::NotHidden);
}

TEST_F(ClosuresTest, AHideRequestThatCannotBePostedIsAnsweredByThePoster) {
  shell.end_loop();
  auto reply = std::make_shared<capture::HideReply>();
  // With the loop ended the closure will never run, so the posting side gives the answer itself;
  // otherwise the capture thread would wait for nothing.
  EXPECT_FALSE(post_hide_visible_panel(shell, reply));
  EXPECT_EQ(reply->current(), capture::HideAnswer::NotHidden);
  EXPECT_EQ(reply->wakes(), 1u);
  // Other posts fail quietly and do nothing.
  EXPECT_FALSE(post_show_panel_failure(shell, "x"));
  EXPECT_TRUE(shell.journal().empty());
}

TEST_F(ClosuresTest, PostsFromAnotherThreadRunOnTheMainThreadInPostingOrder) {
  panel->visible = true;
  auto reply = std::make_shared<capture::HideReply>();
  std::thread poster([&] {
    post_announce_capturing(shell, {{"kib", 1}}, {5, 5, 10, 10});
    // The ask's first event, emitted from another thread right after.
    shell.emit_to("panel", "borvix://delta", {{"text", "a"}});
    post_show_panel_notice(shell, "n");
    post_hide_visible_panel(shell, reply);
  });
  // Joining first means all four items are queued before the journal is read, and that no other
  // thread touches the shell from here on.
  poster.join();
  EXPECT_TRUE(shell.journal().empty());  // nothing reached a window or a page from the posting thread
  // The thread queued four items, and the hide queues a fifth while it runs, so 4 + 1 = 5:
  // run_pending also carries out work added during the run.
  EXPECT_EQ(shell.run_pending(), 5u);    // with the unmap the hide asked for
  // The panel is shown and told of the capture before the answer's first event arrives.
  EXPECT_EQ(shell.journal(),
            (Journal{"hook.show_panel panel 5,5,10,10", "emit * borvix://capturing", "emit panel borvix://delta",
                     "emit panel borvix://notice", "panel.hide_for_capture"}));
  EXPECT_EQ(reply->current(), capture::HideAnswer::Hidden);
}

}  // namespace
