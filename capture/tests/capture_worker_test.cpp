/*
 * Runs the capture worker against a fake clock and a fake backend, so that timeouts, rebuilds and
 * fallbacks can be scripted. Most tests queue errors for a display id, push a request through
 * capture_displays, then read the reply, the backend's counters and the logged lines. Sessions
 * stay in a map between requests, so a first request can set up the live session that a second one
 * disturbs. The last two tests work at other levels: one steps a single session's idle loop by
 * hand, the other runs the whole worker loop on a real thread.
 */
#include <gtest/gtest.h>

#include "borvix/common/log.hpp"
#include "capture_fakes.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;
using namespace std::chrono_literals;

namespace {

// Global because the sink is installed as a plain function pointer, which can carry no state.
// Building a Worker clears it, so a test sees only the lines logged since then.
std::vector<std::string> g_log;
void capture_log(std::string_view line) { g_log.emplace_back(line); }

struct Worker {
  FakeClock clock;
  FakeBackend backend;
  SessionMap sessions;
  CaptureWorkerTimings timings;

  Worker() {
    // Time spent in the backend must count against the worker's budget, so both use one clock. The
    // pointer leads into this object, so a Worker must not be copied or moved.
    backend.clock = &clock;
    backend.displays = {make_display("DP-1", 0, 0, 8, 4, true), make_display("HDMI-1", 8, 0, 6, 3, false)};
    g_log.clear();
    borvix::set_log_sink(&capture_log);
  }
  // The sink is shared by the whole process, so it is taken out again before the next test.
  ~Worker() { borvix::set_log_sink(nullptr); }
  std::uint32_t id(int i) const { return backend.displays.at(i).info.id; }

  // Runs one request to its end on the calling thread. The reply waits in the one-shot channel
  // until recv takes it, and a request dropped without an answer fails the expectation.
  CaptureReply request(std::vector<std::uint32_t> ids) {
    auto [tx, rx] = borvix::make_oneshot<CaptureReply>();
    capture_displays(sessions, CaptureRequest{std::move(tx), std::move(ids)}, timings, backend, clock);
    auto reply = rx.recv();
    EXPECT_TRUE(reply.has_value());
    return std::move(*reply);
  }
};

TEST(CaptureWorker, AnswersFramesInRequestOrder) {
  Worker w;
  auto reply = w.request({w.id(1), w.id(0)});
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_EQ((*reply)[0].display.id, w.id(1));
  // Display 1 is 6 pixels wide at 4 bytes each: 24 bytes a row, 72 for its 3 rows. Asking for it
  // first tells request order from enumeration order.
  EXPECT_EQ((*reply)[0].stride, 24u);
  EXPECT_EQ((*reply)[0].pixels.size(), 24u * 3);
  EXPECT_EQ((*reply)[1].display.id, w.id(0));

  auto empty = w.request({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(CaptureWorker, UnknownIdIsNoSuchDisplayAfterAFreshEnumeration) {
  Worker w;
  auto reply = w.request({42});
  ASSERT_FALSE(reply);
  EXPECT_EQ(message(reply.error()), "no display with id 42");
  EXPECT_EQ(w.backend.enumerations, 1);
}

TEST(CaptureWorker, AFailingSecondDisplayDiscardsTheFirstFrame) {
  Worker w;
  w.backend.fallback_error = CaptureError::with_text(CaptureErrorKind::XGetImage, "display 2: GetImage failed");
  // Both ways of capturing display 1 have to fail before the request does. The reply then holds
  // only the error, although display 0 was asked for first.
  w.backend.grabs[w.id(1)].push_back(borvix::make_unexpected(ShmError{ShmErrorKind::X11, "boom"}));
  auto reply = w.request({w.id(0), w.id(1)});
  ASSERT_FALSE(reply);
  EXPECT_EQ(message(reply.error()), "XGetImage: display 2: GetImage failed");
}

TEST(CaptureWorker, FallbackVariantsGoThroughXGetImageWithADiagnostic) {
  Worker w;
  // Only one failure is queued, so a second try at the grab would not meet it. The fallback
  // expected below shows that this error is not retried.
  w.backend.grabs[w.id(0)].push_back(borvix::make_unexpected(ShmError{ShmErrorKind::X11, "ShmGetImage failed"}));
  auto reply = w.request({w.id(0)});
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[0].pixels[0], 0x77);  // the fallback's pixels
  EXPECT_EQ(w.backend.fallbacks, std::vector<std::uint32_t>{w.id(0)});
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "display " + std::to_string(w.id(0)) +
                          ": MIT-SHM capture failed (MIT-SHM capture: X11 error: ShmGetImage failed) — falling back to "
                          "XGetImage");
}

TEST(CaptureWorker, UnsupportedFormatRemovesTheSessionAndFallsBack) {
  Worker w;
  ASSERT_TRUE(w.request({w.id(0)}));  // a live session
  w.backend.formats[w.id(0)] = "depth 16 at 16 bits per pixel";
  // The format changed after the session was opened. Losing access makes the worker open again,
  // and that is where it meets the new format.
  w.backend.grabs[w.id(0)].push_back(borvix::make_unexpected(ShmError{ShmErrorKind::AccessLost, {}}));
  auto reply = w.request({w.id(0)});
  ASSERT_TRUE(reply);
  EXPECT_EQ(w.backend.fallbacks.size(), 1u);
  EXPECT_EQ(w.sessions.count(w.id(0)), 0u);
  EXPECT_NE(g_log.at(0).find("shared-memory image format is depth 16 at 16 bits per pixel"), std::string::npos);
}

TEST(CaptureWorker, AccessLostRebuildsWithinTheBudget) {
  Worker w;
  ASSERT_TRUE(w.request({w.id(0)}));
  const int opens = w.backend.opens;
  w.backend.grabs[w.id(0)].push_back(borvix::make_unexpected(ShmError{ShmErrorKind::AccessLost, {}}));
  auto reply = w.request({w.id(0)});
  ASSERT_TRUE(reply);
  EXPECT_EQ(w.backend.opens, opens + 1);
  EXPECT_TRUE(w.backend.fallbacks.empty());
}

TEST(CaptureWorker, AMonitorThatMovedIsGrabbedAtItsNewPlace) {
  Worker w;
  ASSERT_TRUE(w.request({w.id(1)}));
  const int opens = w.backend.opens;
  // The monitor goes from 6x3 at x=8 to 5x3 at x=100. No grab error is queued, so the changed rect
  // alone must cause the one extra open.
  w.backend.displays[1].info.x = 100;
  w.backend.displays[1].info.width = 5;
  auto reply = w.request({w.id(1)});
  ASSERT_TRUE(reply);
  EXPECT_EQ(w.backend.opens, opens + 1);
  EXPECT_EQ((*reply)[0].display.x, 100);
  EXPECT_EQ((*reply)[0].pixel_size(), (PixelSize{5, 3}));
  // Unchanged: the same image is used again.
  ASSERT_TRUE(w.request({w.id(1)}));
  EXPECT_EQ(w.backend.opens, opens + 1);
}

TEST(CaptureWorker, TimeoutsUntilTheBudgetGiveNoFrameThenFallBack) {
  Worker w;
  // Each grab costs 16 ms of fake time, so a budget of 128 ms holds 128 / 16 = 8 attempts. Twenty
  // timeouts are queued so that the budget ends the loop, not an empty queue.
  w.backend.grab_cost = 16ms;
  for (int i = 0; i < 20; ++i) {
    w.backend.grabs[w.id(0)].push_back(borvix::make_unexpected(ShmError{ShmErrorKind::Timeout, {}}));
  }
  auto reply = w.request({w.id(0)});
  ASSERT_TRUE(reply);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find("no frame within 128ms (8 attempts, 8 timeouts, 0 access-lost rebuilds)"), std::string::npos)
      << g_log[0];
}

TEST(CaptureWorker, ASizeMismatchIsRefusedAndTheSessionRemoved) {
  Worker w;
  ASSERT_TRUE(w.request({w.id(0)}));
  GrabbedImage wrong = image_of(w.backend.displays[0].info, 1);
  wrong.width = 7;
  wrong.stride = 28;
  w.backend.grabs[w.id(0)].push_back(std::move(wrong));
  // With the fallback failing too, a successful reply could only carry the wrong-sized buffer.
  w.backend.fallback_error = CaptureError::with_text(CaptureErrorKind::XGetImage, "x");
  auto reply = w.request({w.id(0)});
  ASSERT_FALSE(reply);
  EXPECT_NE(g_log.at(0).find("buffer is 7x4 but the monitor rect and rotation imply 8x4"), std::string::npos);
  EXPECT_EQ(w.sessions.count(w.id(0)), 0u);
}

TEST(CaptureWorker, RebuildBackOffDoublesToSixteenSecondsAndResets) {
  FakeClock clock;
  FakeBackend backend;
  backend.displays = {make_display("DP-1", 0, 0, 8, 4, true)};
  auto session = open_capture_session(backend.displays[0], backend, 16ms);
  ASSERT_TRUE(session);
  const std::uint32_t id = backend.displays[0].info.id;
  // Eight failures cover the seven attempts made below: the direct rebuild and six from the idle
  // loop.
  for (int i = 0; i < 8; ++i) backend.open_failures[id].push_back(ShmError{ShmErrorKind::Segment, "full"});

  ASSERT_FALSE(rebuild_session(*session, backend, clock));
  std::vector<long> waits;
  // Walk the idle loop in 100 ms steps and note when each rebuild attempt happens.
  auto last_attempt = clock.now();
  // The six waits add up to 47 s, or 470 steps. The limit of 700 only stops the loop if attempts
  // cease.
  for (int step = 0; step < 700 && waits.size() < 6; ++step) {
    const int before = backend.opens;
    clock.advance(100ms);
    idle_tick(*session, backend, clock);
    if (backend.opens != before) {
      waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - last_attempt).count());
      last_attempt = clock.now();
    }
  }
  EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 16000}));
  // One success resets the back-off.
  backend.open_failures[id].clear();
  // Sixteen seconds is the longest wait, so a rebuild is due at this single tick.
  clock.advance(16s);
  idle_tick(*session, backend, clock);
  EXPECT_TRUE(session->grabber);
  EXPECT_FALSE(session->backoff);
}

TEST(CaptureWorker, StartupReportIsSentOnceEvenWhenEmpty) {
  struct Case {
    bool enumeration_fails;
    bool first_display_fails;
    std::vector<StartupWarning> expected;
  };
  FakeBackend probe;
  probe.displays = {make_display("DP-1", 0, 0, 8, 4, true)};
  const std::uint32_t id = probe.displays[0].info.id;
  const Case cases[] = {
      {false, false, {}},
      {true, false, {{"display enumeration failed: monitor enumeration: RRGetMonitors failed", 0}}},
      {false,
       true,
       {{"DP-1: shared-memory capture unavailable at startup (MIT-SHM capture: the X server does not offer MIT-SHM); "
         "will retry on first capture",
         id}}},
  };
  for (const auto& c : cases) {
    FakeBackend backend;
    backend.displays = probe.displays;
    if (c.enumeration_fails) {
      backend.enumerate_error = CaptureError::with_text(CaptureErrorKind::MonitorEnum, "RRGetMonitors failed");
    }
    // Startup uses up this one failure, so the request sent later can open the display and
    // succeed.
    if (c.first_display_fails) backend.open_failures[id].push_back(ShmError{ShmErrorKind::Unavailable, {}});
    auto [warn_tx, warn_rx] = borvix::make_channel<StartupReport>();
    auto [req_tx, req_rx] = borvix::make_channel<CaptureRequest>();
    std::thread worker([&, c = CaptureWorkerConfig{std::move(warn_tx), std::move(req_rx), {}}]() mutable {
      capture_worker_loop(std::move(c), backend);
    });
    auto report = warn_rx.recv();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, c.expected);
    // The worker still serves requests, then ends when the request channel closes.
    auto [tx, rx] = borvix::make_oneshot<CaptureReply>();
    req_tx.send(CaptureRequest{std::move(tx), {id}});
    auto reply = rx.recv();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->has_value(), !c.enumeration_fails);
    // Closing the channel is what lets the loop end; without it the join would wait forever.
    req_tx.reset();
    worker.join();
    // Read after the join, when the worker can send nothing more, so an empty result cannot mean a
    // second report is still on its way.
    EXPECT_FALSE(warn_rx.recv());  // only one report
  }
}

}  // namespace
