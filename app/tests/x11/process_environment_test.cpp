// The real program sets the environment its web views and X connections need
// before it starts a thread of its own: setenv while another thread reads the
// environment is a data race (the capture thread starts early and reads it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "polling.hpp"
#include "private_home.hpp"

namespace fs = std::filesystem;

namespace {

struct SetenvCall {
  std::string name;
  std::vector<std::string> threads;
};

// The calls the process `pid` made, as the preloaded probe logged them.
std::vector<SetenvCall> calls_of(const fs::path& log, pid_t pid) {
  std::vector<SetenvCall> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    pid_t who = 0;
    SetenvCall call;
    std::string names;
    words >> who >> call.name >> names;
    if (who != pid) continue;
    std::istringstream list(names);
    for (std::string t; std::getline(list, t, ',');) call.threads.push_back(t);
    calls.push_back(call);
  }
  return calls;
}

// Starts the program with `probe` preloaded and `extra` in its environment and
// ends it once it listens for later launches: by then every thread of the
// start-up has begun and connected. False when it never came up.
bool run_with_probe(borvix::testing::PrivateHome& home, const std::string& probe, std::vector<std::string> extra,
                    pid_t& app) {
  home.mark_onboarded(true);
  auto& env = home.environment();
  env.push_back("LD_PRELOAD=" + probe);
  env.insert(env.end(), extra.begin(), extra.end());
  // A sanitised build's runtime would refuse to load after the probe.
  auto asan = std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); });
  if (asan == env.end()) asan = env.insert(env.end(), "ASAN_OPTIONS=detect_leaks=0");
  *asan += ":verify_asan_link_order=0";
  app = home.spawn(BORVIX_APP_PATH, {}, "stderr.log");
  if (app <= 0) return false;
  const bool up =
      borvix::testing::eventually([&] { return fs::exists(home.root() / "runtime" / "com.tellarbow.borvix.sock"); });
  ::kill(app, SIGTERM);
  ::waitpid(app, nullptr, 0);
  return up;
}

TEST(ProcessEnvironment, IsSetBeforeTheProgramStartsAThreadOfItsOwn) {
  borvix::testing::PrivateHome home("bvx-env");
  const fs::path log = home.root() / "setenv.log";
  pid_t app = -1;
  ASSERT_TRUE(run_with_probe(home, BORVIX_SETENV_PROBE_PATH, {"BORVIX_SETENV_LOG=" + log.string()}, app));

  const auto calls = calls_of(log, app);
  bool set_cpu_rendering = false;
  for (const auto& call : calls) {
    set_cpu_rendering |= call.name == "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    for (const auto& thread : call.threads)
      EXPECT_NE(thread.rfind("borvix-", 0), 0u) << call.name << " was set while the thread " << thread << " ran";
  }
  EXPECT_TRUE(set_cpu_rendering) << "the program never set the web views' environment";
}

// GTK, the capture thread and its worker open their X connections at the same
// moment; without XAUTHORITY each would have libXau write the authority file's
// name into its one static buffer. That may happen only before they start.
TEST(ProcessEnvironment, TheAuthorityFileIsNamedBeforeTheConnectingThreadsStart) {
  borvix::testing::PrivateHome home("bvx-xau");
  auto& env = home.environment();
  std::erase_if(env, [](const std::string& e) { return e.starts_with("XAUTHORITY="); });
  const fs::path log = home.root() / "xau.log";
  pid_t app = -1;
  ASSERT_TRUE(run_with_probe(home, BORVIX_XAU_PROBE_PATH, {"BORVIX_XAU_LOG=" + log.string()}, app));

  const auto calls = calls_of(log, app);
  for (const auto& call : calls)
    for (const auto& thread : call.threads)
      EXPECT_NE(thread.rfind("borvix-", 0), 0u) << "libXau built the name while the thread " << thread << " ran";
  EXPECT_FALSE(calls.empty()) << "the program never named the authority file";
}

}  // namespace
