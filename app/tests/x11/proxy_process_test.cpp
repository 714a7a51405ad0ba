// The real program's local proxy ends with it: a program killed outright
// takes the proxy along, even one killed before the proxy had got going, and
// a display lost while setup waits for the proxy stops it through the exit
// work. The program runs from a folder of the test's own, beside a stand-in
// "borvix-server" that notes its process id and waits for the test's word
// before it becomes the real server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "polling.hpp"
#include "private_home.hpp"
#include "private_x_server.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using borvix::testing::eventually;

namespace {

constexpr int kServicePort = BORVIX_DEV_SERVICE_PORT;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool port_listens(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Running, not just a zombie nobody has reaped yet.
bool running(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close_paren = stat.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

class ProxyProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.mark_onboarded(true);
    // Nothing of an earlier test may still hold the port: the program would use it.
    ASSERT_TRUE(eventually([] { return !port_listens(kServicePort); }, 10s)) << "port " << kServicePort << " is taken";
    fs::create_directories(bin_);
    std::error_code ec;
    fs::create_hard_link(BORVIX_APP_WITH_HOOKS_PATH, bin_ / "borvix", ec);
    if (ec) fs::copy_file(BORVIX_APP_WITH_HOOKS_PATH, bin_ / "borvix");
    ASSERT_EQ(::mkfifo(go_.c_str(), 0600), 0);
    std::ofstream(bin_ / "borvix-server") << "#!/bin/sh\n"
                                          << "echo $$ > '" << pid_file_.string() << "'\n"
                                          << "read word < '" << go_.string() << "'\n"
                                          << "exec '" << BORVIX_BINARY_DIR << "/server/borvix-server' \"$@\"\n";
    fs::permissions(bin_ / "borvix-server", fs::perms::owner_all);
  }
  void TearDown() override {
    if (app_ > 0) {
      ::kill(app_, SIGKILL);
      ::waitpid(app_, nullptr, 0);
    }
    if (const auto pid = proxy_pid(); pid && running(*pid)) ::kill(*pid, SIGKILL);
  }

  bool start_app() {
    app_ = home_.spawn((bin_ / "borvix").string(), {}, "app.log");
    return app_ > 0;
  }
  // The stand-in's process id once the program has started it.
  std::optional<pid_t> proxy_pid() {
    const std::string text = read_file(pid_file_);
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }
  std::optional<pid_t> started_proxy() {
    std::optional<pid_t> pid;
    eventually([&] { return (pid = proxy_pid()).has_value() || ::waitpid(app_, nullptr, WNOHANG) == app_; }, 30s);
    return pid;
  }
  // Lets go of what waits on `fifo`.
  static void release(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "nothing waits on " << fifo;
    ASSERT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
  }
  // Lets the stand-in become the real server.
  void release_proxy() { release(go_); }
  std::optional<int> app_exit(std::chrono::milliseconds limit) {
    std::optional<int> code;
    eventually(
        [&] {
          int status = 0;
          if (::waitpid(app_, &status, WNOHANG) != app_) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          app_ = -1;
          return true;
        },
        limit);
    return code;
  }
  std::string log() { return read_file(home_.root() / "app.log"); }

  borvix::testing::PrivateHome home_{"bvxp"};
  const fs::path bin_ = home_.root() / "bin";
  const fs::path pid_file_ = home_.root() / "proxy.pid";
  const fs::path go_ = home_.root() / "proxy.go";
  pid_t app_ = -1;
};

TEST_F(ProxyProcessTest, AProgramKilledOutrightTakesItsListeningProxyAlong) {
  ASSERT_TRUE(start_app());
  const auto proxy = started_proxy();
  ASSERT_TRUE(proxy.has_value()) << log();
  ASSERT_NO_FATAL_FAILURE(release_proxy());
  ASSERT_TRUE(eventually([] { return port_listens(kServicePort); }, 20s)) << log();

  ::kill(app_, SIGKILL);
  ASSERT_EQ(app_exit(10s), std::optional<int>(128 + SIGKILL));
  EXPECT_TRUE(eventually([&] { return !running(*proxy); }, 10s)) << "the proxy outlived the program\n" << log();
  EXPECT_FALSE(port_listens(kServicePort));
}

// Killed between starting the proxy and the proxy's arming its parent-death
// signal: the proxy learns whose it was, finds that one gone, and never listens.
TEST_F(ProxyProcessTest, AProgramKilledBeforeItsProxyGotGoingLeavesNoProxyBehind) {
  ASSERT_TRUE(start_app());
  const auto proxy = started_proxy();
  ASSERT_TRUE(proxy.has_value()) << log();
  ::kill(app_, SIGKILL);
  ASSERT_EQ(app_exit(10s), std::optional<int>(128 + SIGKILL));

  ASSERT_NO_FATAL_FAILURE(release_proxy());
  EXPECT_TRUE(eventually([&] { return !running(*proxy); }, 10s)) << "the proxy outlived the program\n" << log();
  EXPECT_FALSE(port_listens(kServicePort));
}

// Setup waits on the main thread for the proxy to listen, and the capture
// thread, started early, is the one to find the X server gone: the exit work
// runs there at once, while setup still waits.
TEST_F(ProxyProcessTest, ADisplayLostWhileSetupWaitsForTheProxyStopsIt) {
  std::optional<borvix::testing::PrivateXServer> x;
  x.emplace(1280, 800, std::vector<std::string>{"-noreset"});
  ASSERT_FALSE(x->display().empty());
  auto& env = home_.environment();
  std::erase_if(env, [](const std::string& e) { return e.starts_with("DISPLAY="); });
  env.push_back("DISPLAY=" + x->display());
  // The capture thread's first look at the displays waits for the test's word.
  const fs::path hold = home_.root() / "displays.go";
  ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  env.push_back(std::string("LD_PRELOAD=") + BORVIX_DISPLAY_HOLD_PATH);
  env.push_back("BORVIX_HOLD_DISPLAYS=" + hold.string());
  // A sanitised build's runtime would refuse to load after the preloaded library.
  auto asan = std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); });
  if (asan == env.end()) asan = env.insert(env.end(), "ASAN_OPTIONS=detect_leaks=0");
  *asan += ":verify_asan_link_order=0";
  ASSERT_TRUE(start_app());
  // Setup has started the proxy and waits for it to listen, which it never does.
  const auto proxy = started_proxy();
  ASSERT_TRUE(proxy.has_value()) << log();

  x.reset();
  ASSERT_NO_FATAL_FAILURE(release(hold));
  const auto code = app_exit(20s);
  ASSERT_TRUE(code.has_value()) << log();
  EXPECT_NE(*code, 0) << log();
  EXPECT_NE(log().find("borvix: the connection to the X server was lost"), std::string::npos) << log();
  // Stopped by the exit work while setup waited, not left to wait for a word that never comes.
  EXPECT_EQ(log().find("the proxy did not come up"), std::string::npos) << log();
  EXPECT_FALSE(running(*proxy)) << log();
}

}  // namespace
