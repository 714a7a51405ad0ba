/*
 * Loads test pages in shell windows and checks what their scripts report back through the bridge.
 * Each test sets its windows and its on_report handler first, then calls run, which returns once
 * the handler has asked for the exit or the time is up. The harness keeps the reports, so most
 * checks are made after the run, when nothing arrives any more. The timeout is checked before the
 * reports, so a page that hangs fails there and not on a missing value.
 */
#include <gtest/gtest.h>

#include <thread>

#include "borvix/shell/assets.hpp"
#include "harness.hpp"

namespace borvix::shell::test {
namespace {

TEST(ShellBridge, RoundTripsRefusalsAndResolversFromThePage) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "index.html")});
  // The page gathers the outcomes of its calls into this one report, so the run can end as soon as
  // it comes.
  h.on_report = [](AppHandle& app, const Report& r) {
    if (r.command == "page_ready") app.request_exit(0);
  };
  ASSERT_EQ(h.run(b), 0);
  ASSERT_FALSE(h.timed_out);
  const Report* ready = h.find("page_ready");
  ASSERT_NE(ready, nullptr);
  const auto& r = ready->args;
  EXPECT_EQ(ready->label, "panel");
  EXPECT_EQ(r["label"], "panel");
  EXPECT_EQ(r["visible"], false);
  // Arguments come back exactly, quotes and script-like text included.
  EXPECT_EQ(r["echo"], (nlohmann::json{{"n", 3}, {"text", "h\u00e9llo \"quoted\" </script>"}}));
  EXPECT_EQ(r["worker"], 14);
  EXPECT_EQ(r["failed"], "it failed on purpose");
  EXPECT_EQ(r["listArgs"], "echo: the arguments must be an object of named values");
  // The refusals are checked only for the name of the command, which leaves their wording free to
  // change.
  EXPECT_NE(r["dropped"].get<std::string>().find("drop_me"), std::string::npos) << r["dropped"];
  EXPECT_NE(r["refusedHide"].get<std::string>().find("shell:window.hide"), std::string::npos) << r["refusedHide"];
  EXPECT_NE(r["refusedUpdater"].get<std::string>().find("shell:updater.install"), std::string::npos)
      << r["refusedUpdater"];
  EXPECT_EQ(r["bridgeWritable"], false);
  EXPECT_EQ(r["missingStatus"], 404);
  EXPECT_EQ(r["ownType"], "text/javascript; charset=utf-8");
  EXPECT_EQ(r["ownPolicy"], std::string(kContentSecurityPolicy));
}

TEST(ShellBridge, EventsFromAWorkerArriveInOrderAtTheTargetOnly) {
  constexpr int kCount = 500;
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "index.html"), window("settings", "index.html")});
  int ready = 0;
  h.on_report = [&](AppHandle& app, const Report& r) {
    // Waits for both pages, so that neither is still loading when the events start.
    if (r.command == "page_ready" && ++ready == 2) {
      std::thread([&app] {
        // Sent twice on purpose: a window that failed to unlisten after the first would report
        // again, giving four reports in place of two.
        app.emit("test://once", nullptr);
        app.emit("test://once", nullptr);
        // The flag is true only for n = 499 and marks the end of the series for the page.
        for (int i = 0; i < kCount; ++i) app.emit_to("panel", "test://seq", {{"last", i == kCount - 1}, {"n", i}});
      }).detach();
    }
    if (r.command == "report_seq") app.request_exit(0);
  };
  ASSERT_EQ(h.run(b), 0);
  ASSERT_FALSE(h.timed_out);
  // One report, and from the panel, shows that the settings window did not get the series as well.
  ASSERT_EQ(h.count("report_seq"), 1u);
  const Report* seq = h.find("report_seq");
  EXPECT_EQ(seq->label, "panel");
  std::vector<int> expected(kCount);
  for (int i = 0; i < kCount; ++i) expected[i] = i;
  // Comparing the whole list from 0 to 499 catches lost, repeated and swapped events alike.
  EXPECT_EQ(seq->args["seen"].get<std::vector<int>>(), expected);
  // Each window unlistened after its first "once": two windows, two reports.
  EXPECT_EQ(h.count("report_once"), 2u);
}

// A closure posted from a worker emits from its own place in the main
// thread's queue: ahead of what the worker emits after posting it.
TEST(ShellBridge, WhatAPostedClosureEmitsArrivesBeforeLaterEventsOfThePoster) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "index.html")});
  h.on_report = [&](AppHandle& app, const Report& r) {
    if (r.command == "page_ready") {
      std::thread([&app] {
        // The worker may well reach its own emit below before the main thread runs this closure.
        // Both closure events must still arrive first, because the closure was queued first;
        // sending them to the back of the queue would put "poster" ahead.
        app.run_on_main_thread([&app] {
          app.emit("test://order", "closure 1");
          app.emit_to("panel", "test://order", "closure 2");
        });
        app.emit("test://order", "poster");
        // Queued after "poster", so its event must come last; this checks the order from the other
        // side.
        app.run_on_main_thread([&app] { app.emit("test://order", "last"); });
      }).detach();
    }
    if (r.command == "report_order") app.request_exit(0);
  };
  ASSERT_EQ(h.run(b), 0);
  ASSERT_FALSE(h.timed_out);
  const Report* order = h.find("report_order");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->args["order"], (nlohmann::json{"closure 1", "closure 2", "poster", "last"}));
}

TEST(ShellBridge, PolicyRefusesInlineAndForeignScripts) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "csp.html")});
  // Any report ends the run, so the first one must be the one looked for below; otherwise find
  // gives null and the test stops there.
  h.on_report = [](AppHandle& app, const Report&) { app.request_exit(0); };
  ASSERT_EQ(h.run(b), 0);
  ASSERT_FALSE(h.timed_out);
  const Report* r = h.find("report_csp");
  ASSERT_NE(r, nullptr);
  // The control: a script from the app's own files did run, so the two false values below are not
  // due to scripts being off altogether.
  EXPECT_EQ(r->args["selfRan"], true);
  EXPECT_EQ(r->args["inlineRan"], false);
  // Both would run without the policy: the inline script and one from a data: address.
  EXPECT_EQ(r->args["dataRan"], false);
}

TEST(ShellBridge, PagesCannotNavigateAwayOrOpenWindows) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "away.html")});
  h.on_report = [](AppHandle& app, const Report&) { app.request_exit(0); };
  ASSERT_EQ(h.run(b), 0);
  ASSERT_FALSE(h.timed_out);
  const Report* r = h.find("report_away");
  ASSERT_NE(r, nullptr);
  // The page still stands at its own address when it reports, so its attempt to leave had no
  // effect.
  EXPECT_EQ(r->args["href"], "borvix-app://app/away.html");
  EXPECT_EQ(r->args["opened"], false);
}

}  // namespace
}  // namespace borvix::shell::test
