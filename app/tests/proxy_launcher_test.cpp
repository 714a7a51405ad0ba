/*
 * Calls launch_local_proxy against real processes and ports, then checks its result, the lines it
 * logs, the content and modes of proxy.log, and whether the child is gone. A test usually puts the
 * built server or a small shell script where the launcher looks for its executable, and passes a
 * base address whose port nobody listens on. Log lines reach g_lines through the sink that SetUp
 * installs. The ProxyGuard ties a launch to its end: its stop function ends the child, and once it
 * is closed a later launch starts nothing.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/core/exit_path.hpp"
#include "app/proxy/proxy_launcher.hpp"
#include "borvix/common/log.hpp"
#include "borvix/shell/fake_shell.hpp"
#include "file_modes.hpp"
#include "other_user.hpp"
#include "polling.hpp"

namespace fs = std::filesystem;
using namespace borvix::app;
using namespace std::chrono_literals;
using borvix::testing::mode_of;
using borvix::testing::ScopedUmask;

namespace {
// Guards g_lines, so that a line logged on one thread cannot disturb a test reading the list on
// another.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;
void capture(std::string_view line) {
  std::lock_guard lock(g_lines_mutex);
  g_lines.emplace_back(line);
}

// A missing file reads as an empty string, so a check that some text is absent also passes when
// there is no file.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback listener on a free port, or just the free port once closed.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero, which lets the kernel choose a free one; getsockname
    // then reads back which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 4);
  }
  void close_now() {
    if (fd >= 0) ::close(fd);
    // Forgetting the descriptor makes a second call harmless. The destructor would otherwise close
    // a number that may by then belong to another file.
    fd = -1;
  }
  ~Listener() { close_now(); }
};

bool port_open(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

class ProxyLauncherTest : public ::testing::Test {
 protected:
  fs::path root;
  fs::path logs;
  fs::path app_dir;
  void SetUp() override {
    root = fs::temp_directory_path() / ("borvix-proxy-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    logs = root / "state" / "com.tellarbow.borvix" / "logs";  // created by the launcher
    app_dir = root / "app";
    fs::create_directories(app_dir);
    // Emptied before the sink is set, so each test sees only its own lines.
    g_lines.clear();
    borvix::set_log_sink(&capture);
  }
  void TearDown() override {
    borvix::set_log_sink(nullptr);
    fs::remove_all(root);
  }
  ProxyLaunchOptions options() {
    ProxyLaunchOptions o;
    o.executable = app_dir / "borvix";
    return o;
  }
  void install_server(const fs::path& where) {
    fs::create_directories(where.parent_path());
    // The link gives the built server the path the launcher searches, and that path is the one
    // expected in the log.
    fs::create_symlink(BORVIX_BINARY_DIR "/server/borvix-server", where);
  }
  void install_script(const std::string& body) {
    const fs::path p = app_dir / kProxyExecutable;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // A stand-in that notes its process id, then runs `rest`.
  void install_noting_script(const std::string& rest) {
    // The shell writes its own process id. When `rest` begins with exec, the new program keeps
    // that id, so the number noted is that of the sleep itself.
    install_script("echo $$ > '" + (root / "pid").string() + "'\n" + rest);
  }
  std::optional<pid_t> noted_pid() {
    const std::string text = read_all(root / "pid");
    // The shell creates the file before echo fills it, so an empty file or one without its final
    // newline counts as not yet written.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }
  std::string free_base() {
    Listener free_port;
    // Closing the listener frees its port, so a connection there is refused until a proxy listens
    // on it.
    free_port.close_now();
    return "http://127.0.0.1:" + std::to_string(free_port.port);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(g_lines_mutex);
    return g_lines;
  }
  // An index past the end gives an empty string, so a missing line shows up as a failed comparison
  // and not as a read out of bounds.
  std::string log_line_at(std::size_t i) { return i < lines().size() ? lines()[i] : std::string(); }
};
}  // namespace

TEST_F(ProxyLauncherTest, APublicBaseOrAListeningProxyLeavesTheLogAlone) {
  fs::create_directories(logs);
  std::ofstream(logs / "proxy.log") << "old run\n";
  ProxyGuard guard;
  EXPECT_FALSE(launch_local_proxy(logs, "https://api.example.com", guard, options()));
  EXPECT_EQ(lines(), std::vector<std::string>{});

  Listener existing;
  // With a server in place to start, the refusal below can only come from the listener that
  // already holds the port.
  install_server(app_dir / kProxyExecutable);
  EXPECT_FALSE(
      launch_local_proxy(logs, "http://localhost:" + std::to_string(existing.port) + "/api", guard, options()));
  const std::string line = "a proxy is already listening on 127.0.0.1:" + std::to_string(existing.port) + "; using it";
  EXPECT_EQ(lines(), std::vector<std::string>{line});
  EXPECT_EQ(read_all(logs / "proxy.log"), "old run\n");
  EXPECT_FALSE(guard.stop);
}

TEST_F(ProxyLauncherTest, StartsTheServerFromResourcesAndTheGuardStopsIt) {
  install_server(app_dir / "resources" / kProxyExecutable);
  const std::string base = free_base();
  const int port = std::stoi(base.substr(base.rfind(':') + 1));
  ProxyGuard guard;
  auto proxy = launch_local_proxy(logs, base, guard, options());
  ASSERT_TRUE(proxy);
  EXPECT_TRUE(port_open(port));
  const std::string log = read_all(logs / "proxy.log");
  EXPECT_NE(log.find("borvix-app: starting " + (app_dir / "resources" / kProxyExecutable).string() + " for " + base),
            std::string::npos)
      << log;
  // The id has to be taken before the handle is given up on the next line.
  const pid_t pid = proxy->pid();
  proxy.reset();  // the guard holds it
  ASSERT_TRUE(guard.stop);
  // Signal 0 delivers nothing and only asks whether the process exists, so this shows that
  // dropping the handle did not end it.
  EXPECT_EQ(kill(pid, 0), 0);
  guard.stop();
  EXPECT_FALSE(port_open(port));
  EXPECT_NE(kill(pid, 0), 0);  // reaped, not a zombie
  // The server's own output went to the log.
  EXPECT_NE(read_all(logs / "proxy.log").find("borvix-server: listening"), std::string::npos);
}

// Under an open umask, and with a link planted where the log goes (the
// folder left open by an earlier run), the log is a new private file in a
// private folder and what the link names is untouched.
TEST_F(ProxyLauncherTest, TheLogIsMadeAfreshInAPrivateFolderAndNeverThroughALink) {
  install_script("exit 3");
  // A umask of 0 removes no permission bits, so the private modes checked below must come from the
  // launcher itself.
  const ScopedUmask open(0);
  ProxyGuard guard;
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), guard, options()));
  for (const fs::path& made : {root / "state", root / "state" / "com.tellarbow.borvix", logs})
    EXPECT_EQ(mode_of(made), 0700u) << std::oct << made << " is " << mode_of(made);
  EXPECT_EQ(mode_of(logs / "proxy.log"), 0600u);

  const fs::path victim = root / "victim";
  std::ofstream(victim) << "someone else's\n";
  // Opens the folder to all again, so the second launch has to tighten it as well as replace the
  // planted link.
  fs::permissions(logs, fs::perms::all, fs::perm_options::replace);
  fs::remove(logs / "proxy.log");
  fs::create_symlink(victim, logs / "proxy.log");
  // Drops the first launch's lines, so that index 0 below is the first line of the second launch.
  g_lines.clear();
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), guard, options()));
  EXPECT_EQ(read_all(victim), "someone else's\n");
  EXPECT_FALSE(fs::is_symlink(logs / "proxy.log"));
  EXPECT_EQ(mode_of(logs / "proxy.log"), 0600u);
  EXPECT_EQ(mode_of(logs), 0700u);
  EXPECT_NE(read_all(logs / "proxy.log").find("borvix-app: starting "), std::string::npos);
  EXPECT_EQ(log_line_at(0), "proxy log at " + (logs / "proxy.log").string());
}

TEST_F(ProxyLauncherTest, ALogFolderAnotherUserOwnsIsNotWrittenIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  install_script("exit 3");
  fs::create_directories(logs);
  std::ofstream(logs / "proxy.log") << "theirs\n";
  // Only the folder changes hands. The log inside still belongs to root, so the refusal rests on
  // the owner of the folder.
  ASSERT_EQ(::chown(logs.c_str(), borvix::testing::kOtherUid, borvix::testing::kOtherUid), 0);
  ProxyGuard guard;
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), guard, options()));
  EXPECT_EQ(read_all(logs / "proxy.log"), "theirs\n");
  EXPECT_EQ(mode_of(logs), 0755u);
  EXPECT_EQ(log_line_at(1), "could not open " + (logs / "proxy.log").string() + ": the folder belongs to another user");
}

TEST_F(ProxyLauncherTest, ProxyThatNeverListensTimesOutAndIsKilled) {
  install_noting_script("exec sleep 30");
  auto o = options();
  o.ready_timeout = 400ms;
  ProxyGuard guard;
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), guard, o));
  // The limit is written in whole seconds, so 400 ms appears as 0s.
  EXPECT_EQ(lines().back(), "the proxy did not come up within 0s");
  EXPECT_NE(kill(*noted_pid(), 0), 0);
  EXPECT_FALSE(guard.stop);
}

TEST_F(ProxyLauncherTest, ProxyThatExitsAtOnce) {
  install_script("exit 3");
  ProxyGuard guard;
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), guard, options()));
  auto l = lines();
  ASSERT_GE(l.size(), 2u);
  // The exit is reported just before the general failure, so it is the last line but one. The size
  // check above keeps the index from wrapping below zero.
  EXPECT_EQ(l[l.size() - 2], "the proxy exited immediately (exit status: 3)");
  EXPECT_EQ(l.back(), "the proxy did not come up within 10s");
  // The exit line goes to standard error only.
  EXPECT_EQ(read_all(logs / "proxy.log").find("exited immediately"), std::string::npos);
  EXPECT_FALSE(guard.stop);
}

TEST_F(ProxyLauncherTest, MissingExecutableAndUnwritableLog) {
  fs::create_directories(logs.parent_path());
  // A plain file at the folder's path makes opening the log fail. No executable is installed
  // either, and the two lines in order show that the launcher goes on to look for one without a
  // log.
  std::ofstream(logs) << "a file where the folder should be";
  ProxyGuard guard;
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), guard, options()));
  auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "could not open " + (logs / "proxy.log").string() + ": Not a directory");
  EXPECT_EQ(l.back(), "no borvix-server beside " + (app_dir / "borvix").string() +
                          "; start one yourself or point BORVIX_API_URL at a proxy");
}

// The exit work may run on another thread while setup still waits for the
// proxy to listen (a lost display): the proxy is in the guard by then, and
// the launcher stops waiting for it.
TEST_F(ProxyLauncherTest, TheExitWorkStopsAProxyStillComingUp) {
  install_noting_script("exec sleep 30");
  borvix::shell::FakeShell shell;
  // Shared because the shell manages the guard, where stop_managed_proxy finds it, while the
  // launcher fills the same one.
  auto guard = std::make_shared<ProxyGuard>();
  shell.manage(guard);
  std::thread exit_work([&] {
    // The noted id proves that the child is running. Stopping any earlier could close the guard
    // before the launch, which would then refuse to start and never reach the wait this test is
    // about.
    ASSERT_TRUE(borvix::testing::eventually([&] { return noted_pid().has_value(); }));
    stop_managed_proxy(shell);
  });
  auto o = options();
  // Far longer than the test should take, so an early return comes from the exit work and not from
  // the timeout.
  o.ready_timeout = 60s;
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), *guard, o));
  exit_work.join();
  ASSERT_TRUE(noted_pid());
  EXPECT_NE(kill(*noted_pid(), 0), 0);  // killed and reaped
  EXPECT_TRUE(guard->closed);
  EXPECT_EQ(lines().back().find("the proxy did not come up"), std::string::npos) << lines().back();

  // Once the exit work has run, nothing more is started.
  fs::remove(root / "pid");
  g_lines.clear();
  EXPECT_FALSE(launch_local_proxy(logs, free_base(), *guard, options()));
  EXPECT_FALSE(fs::exists(root / "pid"));
  EXPECT_EQ(lines().back(), "the program is ending; not starting the proxy");
}
