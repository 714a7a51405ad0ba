/*
 * Runs the real capture-thread functions on the test's own thread against FakePlatform, with the
 * worker loop on a second thread. Thread wires up the channels and queues the settings; a typical
 * test starts it, drains the startup reports, arranges the fakes, triggers a capture and compares
 * the order of outcomes with what the fakes recorded. Hide requests are answered by a helper
 * thread where the answer matters; elsewhere the wait is simply left to run out.
 */
#include "borvix/capture/capture_thread_logic.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "borvix/common/log.hpp"
#include "capture_fakes.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;
using namespace std::chrono_literals;

namespace {

// A capture thread's state after a successful first start, with the outcome
// channel's receiving end kept for checks.
struct Thread {
  // Declared before `state`, so it is destroyed after it: the state's overlay and worker handles
  // go while the platform they came from still exists.
  FakePlatform platform;
  CaptureThreadState state;
  OutcomeReceiver rx;
  borvix::Sender<CaptureThreadSettings> settings_tx;

  // The last flag, capture_now, is off, so start() alone takes no picture and tests begin with an
  // overlay that is not shown.
  explicit Thread(CaptureThreadSettings settings = {
                      "win+shift+q", std::nullopt, {0.1f, 0.2f, 0.3f}, 1.1f, true, false, false}) {
    // The displays differ in size and name, so a frame from the wrong one is easy to tell.
    platform.backend.displays = {make_display("DP-1", 0, 0, 8, 4, true), make_display("HDMI-1", 8, 0, 6, 3, false)};
    auto [tx, r] = borvix::make_channel<OverlayOutcome>();
    state.outcomes = std::move(tx);
    rx = std::move(r);
    auto [stx, srx] = borvix::make_channel<CaptureThreadSettings>();
    settings_tx = std::move(stx);
    state.settings_receiver = std::move(srx);
    // Queued before start(), because first_start runs on this same thread and nobody could send
    // while it waits.
    settings_tx.send(std::move(settings));
    // The environment is shared by the whole process, so a value left by another test would switch
    // off the panel handshake here.
    unsetenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE");
  }
  ~Thread() { state.worker.reset(); }  // ends the worker before the platform joins it
  bool start() { return first_start(state, platform); }
  std::uint32_t id(int i) const { return platform.backend.displays.at(i).info.id; }
  // Valid only after a start that got as far as building the overlay; before that the pointer is
  // null.
  FakeOverlay& overlay() { return *platform.overlay; }
};

// Answers every HidePanel with `answer` from another thread, as the main thread would.
std::thread answer_hides(OutcomeReceiver& rx, HideAnswer answer, std::vector<OverlayOutcome>& seen) {
  return std::thread([&rx, answer, &seen] {
    // recv() blocks until an outcome comes and ends the loop once the sending side is gone, so a
    // test must drop state.outcomes before joining.
    while (auto o = rx.recv()) {
      if (auto* h = std::get_if<out::HidePanel>(&*o)) h->reply->answer(answer);
      // Written by the helper thread without a lock; tests read `seen` only after the join.
      seen.push_back(std::move(*o));
    }
  });
}

TEST(FirstStart, BindsTheHotkeyAppliesSettingsAndCapturesWhenAsked) {
  // Same settings as the default except for a larger scale and the last two flags switched on.
  Thread t({"win+shift+q", std::nullopt, {0.1f, 0.2f, 0.3f}, 3.0f, true, true, true});
  ASSERT_TRUE(t.start()) << t.state.startup_failure.value_or("");
  EXPECT_EQ(t.state.displays.size(), 2u);
  EXPECT_EQ(t.overlay().accents.back(), (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(t.overlay().scales.back(), 3.0f);  // the overlay clamps it
  EXPECT_TRUE(t.state.number_copies);
  EXPECT_EQ(t.platform.grabber.grabbed, "Shift+Win+Q");
  // Held before the overlay's slow build, so a press meanwhile is not lost.
  EXPECT_EQ(t.platform.grabbed_at_build, "Shift+Win+Q");
  // capture_now: one capture right after the start, after the HotkeyBound.
  auto outcomes = drain(t.rx);
  // Nobody answers the HidePanel, so the capture goes on when the wait runs out. Only the first
  // two outcomes are pinned, in order.
  ASSERT_GE(outcomes.size(), 2u);
  EXPECT_EQ(names(outcomes)[0], "HotkeyBound");
  EXPECT_EQ(names(outcomes)[1], "HidePanel");
  EXPECT_EQ(t.overlay().frames.size(), 1u);
}

std::vector<std::string> logged_lines;
// Copies the text, since a string_view owns nothing and may not outlive the call.
void keep_log_line(std::string_view line) { logged_lines.emplace_back(line); }

TEST(FirstStart, FailuresEndTheLoopWithTheirTextAlsoLogged) {
  struct Case {
    const char* name;
    std::function<void(Thread&)> arrange;
    const char* text;
  };
  // Each case breaks one step of the start and leaves the others working, so the text shows which
  // step stopped it.
  const Case cases[] = {
      {"no displays", [](Thread& t) { t.platform.backend.displays.clear(); }, "no displays were found"},
      {"worker cannot start", [](Thread& t) { t.platform.worker_start_error = "Resource temporarily unavailable"; },
       "the capture worker failed to start: Resource temporarily unavailable"},
      {"worker exits", [](Thread& t) { t.platform.worker_exits_early = true; },
       "the capture worker failed to start: worker exited during startup"},
      {"overlay",
       [](Thread& t) { t.platform.overlay_error = CaptureError::with_text(CaptureErrorKind::OverlayDevice, "no EGL"); },
       "overlay startup: overlay graphics device: no EGL"},
      {"settings never come",
       [](Thread& t) {
         auto [tx, rx] = borvix::make_channel<CaptureThreadSettings>();
         // The settings queued by the constructor are lost with the old receiver. The new
         // channel's sender ends with the lambda, so waiting for settings finishes at once with a
         // closed channel.
         t.state.settings_receiver = std::move(rx);  // its only sender is dropped below
       },
       "the app ended before it configured the capture thread"},
  };
  for (const auto& c : cases) {
    Thread t;
    c.arrange(t);
    EXPECT_FALSE(t.start()) << c.name;
    logged_lines.clear();
    // Installed only around the report, so lines logged by start() do not count and exactly one
    // line is expected. It is removed again before the next case.
    borvix::set_log_sink(keep_log_line);
    report_startup_failure(t.state);
    borvix::set_log_sink(nullptr);
    EXPECT_EQ(logged_lines, std::vector<std::string>{std::string("the capture thread stopped: ") + c.text}) << c.name;
    auto outcomes = drain(t.rx);
    // The overlay is built after the hotkey was bound; that report comes first.
    ASSERT_FALSE(outcomes.empty()) << c.name;
    EXPECT_EQ(std::get<out::OverlayFailed>(outcomes.back()).text, c.text) << c.name;
    EXPECT_EQ(outcomes.size(), std::string(c.name) == "overlay" ? 2u : 1u) << c.name;
  }
}

TEST(CaptureAndFreeze, ShowsTheDisplayUnderThePointerAfterThePanelHandshake) {
  Thread t;
  ASSERT_TRUE(t.start());
  // Throws away the startup reports, so later checks see only what the capture itself sends.
  drain(t.rx);
  // The second display, because the primary is also the choice when the pointer is unknown and
  // would prove nothing.
  t.platform.pointer = t.id(1);
  std::vector<OverlayOutcome> seen;
  // From here to the join the helper is the one reading t.rx; a drain in between would steal
  // outcomes from it.
  auto answerer = answer_hides(t.rx, HideAnswer::Hidden, seen);
  capture_and_freeze(t.state, t.platform);
  t.state.outcomes = {};  // ends the answerer
  answerer.join();
  EXPECT_EQ(names(seen), std::vector<std::string>{"HidePanel"});
  ASSERT_EQ(t.overlay().frames.size(), 1u);
  EXPECT_EQ(t.overlay().frames[0].display.id, t.id(1));
  // The pause follows a confirmed hide, giving the screen time to lose the panel. When nothing was
  // hidden there is none, as the test of the unanswered request checks.
  EXPECT_EQ(t.platform.sleeps, std::vector<std::chrono::milliseconds>{32ms});
  EXPECT_TRUE(t.state.panel_hidden);  // restored when the overlay ends
  // Held from the start of the capture and kept: the shown overlay has it now.
  EXPECT_EQ(t.platform.keyboard_holds, 1);
  EXPECT_TRUE(t.platform.keyboard_held);
  // With the overlay up a second press does nothing at all.
  const auto asked = t.platform.pointer_queries;
  capture_and_freeze(t.state, t.platform);
  EXPECT_EQ(t.platform.pointer_queries, asked);
  EXPECT_EQ(t.overlay().frames.size(), 1u);
}

TEST(CaptureAndFreeze, RefusedWhenCapturesAreNotAllowed) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  t.state.captures_allowed = false;
  capture_and_freeze(t.state, t.platform);
  // The refusal is the only outcome: the panel is not asked to hide and the keyboard is not held
  // for a capture that will not happen.
  EXPECT_EQ(names(drain(t.rx)), std::vector<std::string>{"CaptureRefused"});
  EXPECT_TRUE(t.overlay().frames.empty());
  EXPECT_EQ(t.platform.keyboard_holds, 0);
}

TEST(CaptureAndFreeze, AWorkerFailureAfterAHideRestoresThePanelFirst) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  t.platform.pointer = t.id(0);
  // Both ways to an image must fail: this error ends the shared-memory grab, and without the
  // fallback error below XGetImage would still deliver a frame.
  t.platform.backend.grabs[t.id(0)].push_back(borvix::make_unexpected(ShmError{ShmErrorKind::X11, "gone"}));
  t.platform.backend.fallback_error = CaptureError::with_text(CaptureErrorKind::XGetImage, "no image");
  std::vector<OverlayOutcome> seen;
  auto answerer = answer_hides(t.rx, HideAnswer::Hidden, seen);
  capture_and_freeze(t.state, t.platform);
  t.state.outcomes = {};
  answerer.join();
  // The panel returns before the error is reported, so it is already visible again when the
  // message arrives.
  EXPECT_EQ(names(seen), (std::vector<std::string>{"HidePanel", "RestorePanel", "OverlayFailed"}));
  EXPECT_EQ(std::get<out::OverlayFailed>(seen[2]).text, "XGetImage: no image");
  EXPECT_FALSE(t.state.panel_hidden);
  // No overlay came up to take the keyboard: it is given back.
  EXPECT_EQ(t.platform.keyboard_holds, 1);
  EXPECT_FALSE(t.platform.keyboard_held);
}

TEST(CaptureAndFreeze, NoAnswerWithinTheWaitAbandonsTheRequestAndCapturesAnyway) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  // Short, because nobody answers and the test really waits this long.
  t.platform.wait_for_hide = 20ms;
  capture_and_freeze(t.state, t.platform);
  auto outcomes = drain(t.rx);
  ASSERT_EQ(names(outcomes), std::vector<std::string>{"HidePanel"});
  // Taken out of the outcome to play the main thread coming to the request too late.
  auto reply = std::get<out::HidePanel>(outcomes[0]).reply;
  EXPECT_EQ(reply->current(), HideAnswer::Abandoned);
  EXPECT_FALSE(reply->answer(HideAnswer::Hidden));  // the late request must not hide
  // No hide was confirmed, so there is nothing to wait for on screen.
  EXPECT_TRUE(t.platform.sleeps.empty());
  EXPECT_EQ(t.overlay().frames.size(), 1u);
}

TEST(CaptureAndFreeze, SelfCaptureSwitchSkipsTheHandshake) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "  ", 1);  // blank counts as unset
  t.platform.wait_for_hide = 1ms;
  capture_and_freeze(t.state, t.platform);
  EXPECT_EQ(names(drain(t.rx)), std::vector<std::string>{"HidePanel"});
  // Acts as if the overlay had been closed; otherwise the next call would return at once and prove
  // nothing about the switch.
  t.overlay().shown = false;
  setenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE", "1", 1);
  capture_and_freeze(t.state, t.platform);
  EXPECT_TRUE(drain(t.rx).empty());
  // One frame from each call: the switch removes the handshake and not the capture.
  EXPECT_EQ(t.overlay().frames.size(), 2u);
  unsetenv("BORVIX_DEBUG_ALLOW_SELF_CAPTURE");
}

TEST(CaptureAndFreeze, WithoutAWorkerThePrimaryIsChosenAndTheCaptureFails) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  // Closes the worker after a good start, leaving the display list filled but nobody to grab.
  t.state.worker.reset();
  t.platform.wait_for_hide = 1ms;
  capture_and_freeze(t.state, t.platform);
  // Without a worker the pointer is not asked for, and the first display, the primary, is taken.
  EXPECT_EQ(t.platform.pointer_queries, 0);
  auto outcomes = drain(t.rx);
  ASSERT_EQ(names(outcomes), (std::vector<std::string>{"HidePanel", "OverlayFailed"}));
  EXPECT_EQ(std::get<out::OverlayFailed>(outcomes[1]).text, "capture backend is not started");
}

TEST(CaptureAndFreeze, AnUnknownDisplayIsLookedUpAgainThenRefused) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  t.platform.pointer = 4242;
  // The start may have synced already, so the check below compares with this count and not with a
  // fixed number.
  const int syncs = t.overlay().syncs;
  capture_and_freeze(t.state, t.platform);
  EXPECT_EQ(t.overlay().syncs, syncs + 1);
  auto outcomes = drain(t.rx);
  // No HidePanel: the display is settled before the panel is touched, so nothing has to be
  // restored.
  ASSERT_EQ(names(outcomes), std::vector<std::string>{"OverlayFailed"});
  EXPECT_EQ(std::get<out::OverlayFailed>(outcomes[0]).text, "no display with id 4242");
}

TEST(CaptureAndFreeze, WithNoDisplaysKnownIdOneIsLookedUp) {
  struct Case {
    std::optional<CaptureError> enumeration;
    const char* text;
  };
  // In the first case enumeration succeeds with an empty list; in the second it fails, and its own
  // error is reported in place of the missing display.
  const Case cases[] = {
      {std::nullopt, "no display with id 1"},
      {CaptureError::with_text(CaptureErrorKind::MonitorEnum, "RRGetMonitors failed"),
       "monitor enumeration: RRGetMonitors failed"},
  };
  for (const auto& c : cases) {
    Thread t;
    ASSERT_TRUE(t.start());
    drain(t.rx);
    // Both lists are emptied: the state's, so there is no primary to choose, and the backend's, so
    // the second look finds nothing either.
    t.state.displays.clear();
    t.platform.backend.displays.clear();
    t.platform.backend.enumerate_error = c.enumeration;
    capture_and_freeze(t.state, t.platform);
    auto outcomes = drain(t.rx);
    ASSERT_EQ(names(outcomes), std::vector<std::string>{"OverlayFailed"});
    EXPECT_EQ(std::get<out::OverlayFailed>(outcomes[0]).text, c.text);
  }
}

TEST(CaptureAndFreeze, HeldRegionsStateFollowsTheFingerprint) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  t.platform.wait_for_hide = 1ms;
  capture_and_freeze(t.state, t.platform);  // nothing held
  // Taken from the frame the overlay really received, so it matches whatever the worker produces
  // for an unchanged screen.
  const auto fingerprint = frame_fingerprint(t.overlay().frames.back());
  t.overlay().shown = false;
  // The fake never raises `held` itself, so the test plays the user who left regions behind.
  t.overlay().held = true;
  t.overlay().fingerprint = fingerprint;
  capture_and_freeze(t.state, t.platform);  // the same (fake) screen
  t.overlay().shown = false;
  // With no pointer set the primary is captured, so the script goes to display 0. Its 0x99 pixels
  // differ from the 0x11 of the earlier grabs, and so does the fingerprint.
  t.platform.backend.grabs[t.id(0)].push_back(image_of(t.platform.backend.displays[0].info, 0x99));
  capture_and_freeze(t.state, t.platform);  // the screen changed
  EXPECT_EQ(t.overlay().held_states,
            (std::vector<HeldState>{HeldState::None, HeldState::Unchanged, HeldState::Changed}));
}

TEST(CaptureAndFreeze, AFailedShowReportsTheOverlayError) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  t.platform.wait_for_hide = 1ms;
  t.overlay().show_error = CaptureError::with_text(CaptureErrorKind::OverlayUpload, "stride 9 does not fit in u32");
  capture_and_freeze(t.state, t.platform);
  auto outcomes = drain(t.rx);
  // No RestorePanel in between, since the hide was never confirmed and the panel still stands.
  ASSERT_EQ(names(outcomes), (std::vector<std::string>{"HidePanel", "OverlayFailed"}));
  EXPECT_EQ(std::get<out::OverlayFailed>(outcomes[1]).text,
            "overlay: overlay frame upload: stride 9 does not fit in u32");
}

TEST(Draining, CommandsRunInOrderAndPressesWhileSuspendedAreDropped) {
  Thread t;
  ASSERT_TRUE(t.start());
  drain(t.rx);
  t.platform.wait_for_hide = 1ms;
  HotkeyPressCounter presses;
  // Suspending releases the key at once; the two commands after it must not bind it again.
  run_commands(t.state, t.platform, {cmd::SuspendHotkey{}, cmd::SetCaptureAllowed{true}, cmd::SetNumberCopies{true}});
  EXPECT_FALSE(t.platform.grabber.grabbed);
  presses.count();
  presses.count();
  // Presses counted while suspended are used up without a capture, so they cannot fire later when
  // the hotkey is resumed.
  drain_presses(t.state, t.platform, presses);
  EXPECT_TRUE(t.overlay().frames.empty());
  EXPECT_EQ(presses.pending(), 0u);
  // Resumed: the stored combination is bound again and presses capture.
  run_commands(t.state, t.platform, {cmd::ResumeHotkey{}});
  // ResumeHotkey carries no combination, so this one comes from what the state kept.
  EXPECT_EQ(t.platform.grabber.grabbed, "Shift+Win+Q");
  for (int i = 0; i < 3; ++i) presses.count();
  drain_presses(t.state, t.platform, presses);
  EXPECT_EQ(t.overlay().frames.size(), 1u);  // the second and third find the overlay up
  EXPECT_EQ(presses.pending(), 0u);
  // CaptureNow while suspended is dropped.
  t.overlay().shown = false;
  run_commands(t.state, t.platform, {cmd::SuspendHotkey{}, cmd::CaptureNow{}});
  // Run separately to show that the request was dropped and not merely put off; the cleared flag
  // means a later resume will not set it off.
  run_pending_capture_now(t.state, t.platform);
  EXPECT_EQ(t.overlay().frames.size(), 1u);
  EXPECT_FALSE(t.state.capture_now_pending);
}

}  // namespace
