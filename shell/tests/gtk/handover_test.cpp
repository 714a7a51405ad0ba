// Later launches at the two ends of a running instance's life. One that
// arrives before setup has run waits for it, rather than running ahead of the
// windows; one that arrives once the loop has ended waits for the claim and
// becomes the running instance itself, rather than being dropped.
#include <gtest/gtest.h>

#include <future>

#include "harness.hpp"

namespace borvix::shell::test {
namespace {

using namespace std::chrono_literals;
using Claim = Result<std::pair<SingleInstance::Role, std::unique_ptr<SingleInstance>>, SingleInstanceError>;

std::future<Claim> later_launch(const std::string& identifier, std::vector<std::string> argv) {
  return std::async(std::launch::async, [identifier, argv = std::move(argv)] {
    return SingleInstance::claim(identifier, LaunchRequest{argv, "/"}, nullptr);
  });
}

// Builds the app and runs it, ending it with 99 should it hang.
int build_and_run(ShellBuilder& b, RunEventCallback on_event, std::function<void()> before_run = {}) {
  char arg0[] = "shell_gtk_tests";
  char* argv[] = {arg0, nullptr};
  auto built = b.build(1, argv);
  if (!built) return -1;
  if (before_run) before_run();
  auto* app = built->get();
  guint watchdog = g_timeout_add_seconds(
      60,
      +[](gpointer p) -> gboolean {
        static_cast<App*>(p)->handle().request_exit(99);
        return G_SOURCE_REMOVE;
      },
      app);
  const int code = app->run(std::move(on_event));
  if (code != 99) g_source_remove(watchdog);
  return code;
}

TEST(ShellHandover, ALaunchBeforeSetupIsTakenOnceSetupHasRun) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "index.html")});
  bool setup_ran = false;
  std::vector<std::vector<std::string>> taken;
  bool windows_existed = false;
  b.setup([&](AppHandle&) -> TextResult<void> {
    setup_ran = true;
    return {};
  });
  b.plugin_single_instance([&](AppHandle& app, const LaunchRequest& request) {
    taken.push_back(request.argv);
    windows_existed = setup_ran && app.get_window("panel") != nullptr;
    app.request_exit(0);
  });

  std::future<Claim> later;
  std::future_status before_the_loop = std::future_status::deferred;
  EXPECT_EQ(build_and_run(b, nullptr,
                          [&] {
                            later = later_launch(h.identifier, {"prog", "--capture"});
                            // Nothing takes it before setup: it waits.
                            before_the_loop = later.wait_for(1s);
                          }),
            0);
  EXPECT_EQ(before_the_loop, std::future_status::timeout);
  auto claimed = later.get();
  ASSERT_TRUE(claimed) << message(claimed.error());
  EXPECT_EQ(claimed->first, SingleInstance::Role::HandedOver);
  EXPECT_EQ(taken, (std::vector<std::vector<std::string>>{{"prog", "--capture"}}));
  EXPECT_TRUE(windows_existed);
}

TEST(ShellHandover, ALaunchDuringTheExitWaitsAndBecomesTheRunningInstance) {
  Harness h;
  auto b = h.builder();
  b.windows({window("panel", "index.html")});
  int taken = 0;
  b.plugin_single_instance([&](AppHandle&, const LaunchRequest&) { ++taken; });
  b.setup([](AppHandle& app) -> TextResult<void> {
    app.request_exit(0);
    return {};
  });

  std::future<Claim> later;
  std::future_status during_exit = std::future_status::deferred;
  EXPECT_EQ(build_and_run(b,
                          [&](AppHandle&, const RunEvent& e) {
                            if (e.kind != RunEvent::Kind::Exit) return;
                            // While the exit work runs, nobody may take it.
                            later = later_launch(h.identifier, {"prog"});
                            during_exit = later.wait_for(1s);
                          }),
            0);
  EXPECT_EQ(during_exit, std::future_status::timeout);
  auto claimed = later.get();
  ASSERT_TRUE(claimed) << message(claimed.error());
  EXPECT_EQ(claimed->first, SingleInstance::Role::First);
  EXPECT_EQ(taken, 0);
}

}  // namespace
}  // namespace borvix::shell::test
