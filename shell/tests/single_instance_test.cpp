/*
 * Checks how a launch either becomes the listening instance or passes its arguments and working
 * folder to the one already running. The frame test needs no socket; the fixture tests claim ids
 * on real Unix sockets, with XDG_RUNTIME_DIR pointed at a fresh temporary folder. The instance
 * passes requests to a callback, which an Inbox stores under a lock until the test has waited for
 * them.
 */
#include "borvix/shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace borvix::shell {
namespace {

namespace fs = std::filesystem;

TEST(LaunchMessage, RoundTripsAndRefusesMalformedFrames) {
  // Quotes, an ampersand, an empty argument and a space in the folder must all survive the JSON
  // body.
  LaunchRequest request{{"/usr/bin/borvix", "--capture", "borvix://x?a=\"b\"&c", ""}, "/home/u/a dir"};
  auto frame = encode_launch_request(request);
  auto back = decode_launch_request(frame);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, request);

  // An argument that is not UTF-8 still travels (replaced), rather than failing the hand-over.
  auto odd = decode_launch_request(encode_launch_request({{"prog", "bad\xff"}, "/"}));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->argv[1].substr(0, 3), "bad");

  // Puts the body's length in front as four bytes, highest first: "not json" gets 0, 0, 0, 8. The
  // length is then right, so a refusal must come from the body.
  auto frame_of = [](const std::string& body) {
    auto n = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> f = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  // The first two are too short to hold the four-byte length. The framed bodies fail in turn as no
  // JSON, no object, argv not a list, an argument that is not a string, and an empty argv without
  // cwd.
  std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {0, 0, 0},
      std::vector<std::uint8_t>(frame.begin(), frame.end() - 1),  // cut short
      frame_of("not json"),
      frame_of("[]"),
      frame_of(R"({"argv":"x","cwd":"/"})"),
      frame_of(R"({"argv":[1],"cwd":"/"})"),
      frame_of(R"({"argv":[]})"),
      {0x7f, 0xff, 0xff, 0xff},  // claims more than the limit
  };
  for (const auto& f : bad) {
    auto got = decode_launch_request(f);
    ASSERT_FALSE(got) << f.size();
    EXPECT_EQ(got.error(), SingleInstanceError::BadMessage);
  }
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/borvix-si-XXXXXX";
    runtime_ = mkdtemp(tmpl);
    old_ = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (old_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    fs::remove_all(runtime_);
  }

  // The callback captures this object, so declare an Inbox before the instance that uses it and it
  // will be destroyed after it.
  struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<LaunchRequest> got;
    SingleInstance::Callback callback() {
      return [this](LaunchRequest r) {
        std::lock_guard lock(mutex);
        got.push_back(std::move(r));
        cv.notify_all();
        return true;
      };
    }
    bool wait_for(std::size_t n) {
      std::unique_lock lock(mutex);
      // The count is tested before sleeping, so requests that came earlier are seen; after five
      // seconds the result is false instead of a hang.
      return cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= n; });
    }
  };

  std::string runtime_;
  std::string old_;
};

TEST_F(SingleInstanceTest, TheFirstClaimsAndLaterLaunchesHandOver) {
  Inbox inbox;
  auto first = SingleInstance::claim("com.test.si", {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, SingleInstance::Role::First);
  EXPECT_EQ(first->second->socket_path(), fs::path(runtime_) / "com.test.si.sock");
  struct stat st {};
  ASSERT_EQ(stat(first->second->socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Junk from a client does not stop the listener.
  int junk = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, first->second->socket_path().c_str());
  ASSERT_EQ(connect(junk, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A complete frame whose length, 3, matches its body, but "abc" is not JSON.
  ASSERT_EQ(write(junk, "\0\0\0\3abc", 7), 7);
  close(junk);

  for (const char* arg : {"--capture", "borvix://link"}) {
    auto later = SingleInstance::claim("com.test.si", {{"prog", arg}, "/work"}, nullptr);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->first, SingleInstance::Role::HandedOver);
    EXPECT_EQ(later->second, nullptr);
  }
  // The claims ran one after the other, so the requests are expected in that order.
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.got[0], (LaunchRequest{{"prog", "--capture"}, "/work"}));
  EXPECT_EQ(inbox.got[1].argv[1], "borvix://link");

  // Once the first is gone, the next launch is first again.
  first->second.reset();
  EXPECT_FALSE(fs::exists(fs::path(runtime_) / "com.test.si.sock"));
  auto next = SingleInstance::claim("com.test.si", {{"b"}, "/"}, nullptr);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first, SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, AStaleSocketWithoutALockHolderIsReplaced) {
  // What a killed instance leaves: the socket file, no listener, no lock.
  auto path = fs::path(runtime_) / "com.test.stale.sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing does not unlink the path that bind created, so the file stays.
  close(fd);
  Inbox inbox;
  auto first = SingleInstance::claim("com.test.stale", {{"a"}, "/"}, inbox.callback());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, SingleInstance::Role::First);
  // A successful hand-over shows that the new socket is really being listened on.
  auto later = SingleInstance::claim("com.test.stale", {{"prog", "x"}, "/"}, nullptr);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->first, SingleInstance::Role::HandedOver);
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST_F(SingleInstanceTest, FallbackFolderIsPrivateAndPathsAreBounded) {
  unsetenv("XDG_RUNTIME_DIR");
  // The fallback folder lies outside the fixture's temporary one, so the process id keeps parallel
  // runs apart.
  std::string id = "com.test.fallback." + std::to_string(getpid());
  auto folder = instance_folder(id);
  ASSERT_TRUE(folder);
  struct stat st {};
  // lstat does not follow a symbolic link, so the mode is that of the entry itself.
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(*folder);

  // A folder open to others is not trusted.
  ASSERT_EQ(mkdir(folder->c_str(), 0755), 0);
  // mkdir's mode is cut by the umask: under 077 the folder would come out as 0700 and be accepted.
  // chmod sets 0755 exactly.
  chmod(folder->c_str(), 0755);
  auto refused = instance_folder(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SingleInstanceError::NoFolder);
  fs::remove_all(*folder);

  // With a usable folder again, only the length can fail: 21 characters of folder, a slash, 120 of
  // id and ".sock" make 147, while sun_path holds 108 bytes on Linux.
  setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  auto too_long = SingleInstance::claim(std::string(120, 'x'), {{"a"}, "/"}, nullptr);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), SingleInstanceError::PathTooLong);
}

}  // namespace
}  // namespace borvix::shell
