/*
 * Checks the main loop from before its start to after its end: closures posted by a worker thread
 * run in order on the main thread, several exit requests give one exit, and calls made afterwards
 * are refused. A failing setup ends the run with code 1. The last test looks at managed state,
 * monitors and deep links between build and run, before the loop has started. Late calls are
 * possible because the harness keeps the App after its run.
 */
#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"

namespace borvix::shell::test {
namespace {

TEST(ShellLoop, ClosuresRunInOrderAndExitComesOnceThenPostsFail) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "index.html")});
  std::vector<int> order;
  bool all_on_main = true;
  b.setup([&](AppHandle& app) -> TextResult<void> {
    // The worker posts while the loop runs. The vector needs no lock, since the closures that fill
    // it run on the main thread and the test reads it after the run.
    std::thread([&] {
      for (int i = 0; i < 200; ++i)
        app.run_on_main_thread([&, i] {
          order.push_back(i);
          all_on_main &= app.is_main_thread();
        });
      // Two requests, from two threads: still one exit.
      app.request_exit(3);
      // Posted after the request for 3, so the request for 4 comes second and the run still
      // returns 3.
      app.run_on_main_thread([&app] { app.request_exit(4); });
    }).detach();
    return {};
  });
  EXPECT_EQ(h.run(b), 3);
  ASSERT_FALSE(h.timed_out);
  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(all_on_main);
  std::vector<RunEvent::Kind> events = {RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested, RunEvent::Kind::Exit};
  EXPECT_EQ(h.run_events, events);

  bool ran = false;
  // The App outlives its loop here. A closure posted now, from this thread or another, is refused
  // with a false result and is not run, which the flag confirms at the end.
  EXPECT_FALSE(h.app->handle().run_on_main_thread([&] { ran = true; }));
  std::thread([&] { EXPECT_FALSE(h.app->handle().run_on_main_thread([&] { ran = true; })); }).join();
  EXPECT_FALSE(h.app->handle().emit("test://late", nullptr));
  EXPECT_FALSE(ran);
}

TEST(ShellLoop, FailedSetupEndsTheLoopWithCodeOneAndNoExitEvent) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "index.html")});
  b.setup([](AppHandle&) -> TextResult<void> { return fail("no good"); });
  EXPECT_EQ(h.run(b), 1);
  // Ready comes even though setup fails; ExitRequested and Exit do not follow.
  std::vector<RunEvent::Kind> events = {RunEvent::Kind::Ready};
  EXPECT_EQ(h.run_events, events);
}

TEST(ShellLoop, ManagedStateKeepsTheFirstRegistrationAndPluginsRegisterTheirs) {
  Harness h;
  auto b = h.builder();
  b.plugin_updater({"https://example.invalid/updates/latest.json", "RWkey"});
  b.plugin_deep_link({"borvix"});
  b.setup([](AppHandle& app) -> TextResult<void> {
    app.request_exit(0);
    return {};
  });
  char arg0[] = "prog";
  char link[] = "borvix://signin?token=x";
  char other[] = "--capture";
  char* argv[] = {arg0, other, link, nullptr};
  auto built = b.build(3, argv);
  ASSERT_TRUE(built);
  auto& handle = (*built)->handle();
  EXPECT_TRUE(handle.manage(std::make_shared<int>(1)));
  // A second value of the same type is refused and the first stays in place, so the lookup gives
  // 1.
  EXPECT_FALSE(handle.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*handle.try_state<int>(), 1);
  // Xvfb's one screen, in physical pixels.
  ASSERT_EQ(handle.monitors().size(), 1u);
  EXPECT_EQ(handle.monitors()[0].size, (PhysicalSize{1920, 1080}));
  EXPECT_EQ(handle.primary_monitor().value_or(MonitorInfo{}).size, (PhysicalSize{1920, 1080}));
  ASSERT_NE(handle.try_state<UpdaterConfig>(), nullptr);
  EXPECT_EQ(handle.try_state<UpdaterConfig>()->endpoint, "https://example.invalid/updates/latest.json");
  ASSERT_NE(handle.try_state<DeepLinks>(), nullptr);
  // Of the arguments, the one with the registered scheme is kept as a link; "--capture" is left
  // out.
  EXPECT_EQ(handle.try_state<DeepLinks>()->links(), std::vector<std::string>{"borvix://signin?token=x"});
  EXPECT_EQ((*built)->run(nullptr), 0);
}

}  // namespace
}  // namespace borvix::shell::test
