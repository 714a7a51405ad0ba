/*
 * Starts real processes of the helper app and checks what a second launch under the same
 * identifier does: it passes its arguments and directory to the running one and exits, and a claim
 * left by a killed process does not stop the next. Each process is forked with its standard output
 * on a pipe that the test reads line by line. Waiting for "ready" sets the order of the launches;
 * without it either process could become the running one.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// A child process with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string buffered;

  explicit Child(const std::vector<std::string>& args, const char* cwd = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (cwd && chdir(cwd) != 0) _exit(127);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached when execv fails. _exit skips the exit handlers and buffered output that the fork
      // copied from the test process.
      _exit(127);
    }
    // The parent has to drop its copy of the write end, or read() would not see the end of file
    // when the child is gone and line() would wait out its limit.
    close(fds[1]);
    out = fds[0];
  }
  ~Child() {
    // wait_exit() and kill_hard() set pid to -1 once the child is reaped. That value must not
    // reach kill(), where it means every process the caller may signal.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }

  // The next line of output, or "" after `limit`.
  std::string line(std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto nl = buffered.find('\n'); nl != std::string::npos) {
        std::string l = buffered.substr(0, nl);
        buffered.erase(0, nl + 1);
        return l;
      }
      // Measured against the fixed deadline on each pass, so a line that arrives in pieces cannot
      // stretch the limit.
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return "";
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char buf[4096];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return "";
      buffered.append(buf, static_cast<std::size_t>(n));
    }
  }

  int wait_exit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill_hard() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

std::string unique_id() {
  return "com.tellarbow.borvix.launch." + std::to_string(getpid()) + "." + std::to_string(std::rand());
}

TEST(ShellLaunch, ASecondLaunchHandsOverItsArgumentsAndExitsZero) {
  std::string id = unique_id();
  Child first({SHELL_HELPER_PATH, id});
  ASSERT_EQ(first.line(), "ready");

  // The space and the quotes in the link show that an argument arrives whole, and /tmp that the
  // directory is the second launch's own.
  Child second({SHELL_HELPER_PATH, id, "--capture", "borvix://sign in?x=\"1\""}, "/tmp");
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.line(std::chrono::seconds(1)), "");  // never set up, never printed "ready"

  // Without exceptions, text that is not JSON gives a discarded value, which the next check
  // reports as a failure.
  auto handed = nlohmann::json::parse(first.line(), nullptr, false);
  ASSERT_TRUE(handed.is_object()) << handed;
  std::vector<std::string> expected = {SHELL_HELPER_PATH, id, "--capture", "borvix://sign in?x=\"1\""};
  EXPECT_EQ(handed["argv"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(handed["cwd"], "/tmp");
  EXPECT_EQ(handed["main"], true);
  EXPECT_EQ(first.wait_exit(), 0);
}

TEST(ShellLaunch, AClaimLeftByAKilledInstanceIsTakenOver) {
  std::string id = unique_id();
  {
    Child killed({SHELL_HELPER_PATH, id});
    ASSERT_EQ(killed.line(), "ready");
    // SIGKILL leaves the app no chance to give up its claim, and the wait inside makes sure it is
    // dead before the next one starts.
    killed.kill_hard();
  }
  Child next({SHELL_HELPER_PATH, id});
  ASSERT_EQ(next.line(), "ready");
  Child second({SHELL_HELPER_PATH, id, "again"});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_NE(next.line().find("again"), std::string::npos);
  EXPECT_EQ(next.wait_exit(), 0);
}

}  // namespace
