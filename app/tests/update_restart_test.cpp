// The restart after an installed update, for real: a helper process holding an
// open conversation and a proxy restarts through the real hook, and the program
// it starts reports what it was given and what it found on disk.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "app/tests/update_test_support.hpp"
#include "polling.hpp"
#include "private_home.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The "new version": writes down its arguments, whether the open conversation
// was already in the archive, whether the proxy was already stopped, and the
// allocator settings it was handed.
constexpr const char* kNewProgram = R"(#!/bin/sh
{
  echo "args=$#"
  for a in "$@"; do echo "arg=$a"; done
  if ls "$XDG_DATA_HOME"/com.tellarbow.borvix/archive/*/thread.json >/dev/null 2>&1; then echo archived; fi
  if [ -f "$RESTART_PROXY_MARK" ]; then echo proxy-stopped; fi
  echo "tunables=${GLIBC_TUNABLES-unset}"
} > "$RESTART_REPORT"
)";

// Runs the helper, which restarts into the new program; answers its report.
std::string restart(borvix::testing::PrivateHome& home) {
  testing::TempFolder installed;
  const fs::path program = installed.path() / "borvix";
  testing::write_whole(program, kNewProgram);
  fs::permissions(program, fs::perms(0700));
  const fs::path report = home.root() / "report";
  home.environment().push_back("RESTART_REPORT=" + report.string());
  home.environment().push_back("RESTART_PROXY_MARK=" + (home.root() / "proxy-stopped").string());

  // This run was started from the capture shortcut with a sign-in link.
  const pid_t pid = home.spawn(BORVIX_RESTART_HELPER_PATH,
                               {program.string(), "--capture", "borvix://signin?token=bvx_secret"}, "helper.log");
  EXPECT_GT(pid, 0);
  int status = -1;
  EXPECT_TRUE(borvix::testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::read_whole(home.root() / "helper.log");
  return testing::read_whole(report);
}

TEST(UpdateRestart, TheNewProgramStartsWithoutArgumentsAfterTheExitWork) {
  borvix::testing::PrivateHome home("bvx-restart");
  // The allocator settings meant for the web processes are not handed on.
  EXPECT_EQ(restart(home), "args=0\narchived\nproxy-stopped\ntunables=unset\n");
}

TEST(UpdateRestart, AnAllocatorSettingOfTheUsersOwnIsKept) {
  borvix::testing::PrivateHome home("bvx-restart");
  home.environment().push_back("GLIBC_TUNABLES=glibc.malloc.check=0");
  EXPECT_EQ(restart(home), "args=0\narchived\nproxy-stopped\ntunables=glibc.malloc.check=0\n");
}

}  // namespace
}  // namespace borvix::app
