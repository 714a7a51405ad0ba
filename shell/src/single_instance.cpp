#include "borvix/shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/own_folder.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::shell {

std::string_view message(SingleInstanceError e) {
  switch (e) {
    case SingleInstanceError::NoFolder:
      return "no private folder for the instance socket";
    case SingleInstanceError::PathTooLong:
      return "the instance socket's path is too long";
    case SingleInstanceError::LockFailed:
      return "the instance lock file could not be locked";
    case SingleInstanceError::SocketFailed:
      return "the instance socket could not be opened";
    case SingleInstanceError::NoAnswer:
      return "the running instance did not answer";
    case SingleInstanceError::BadMessage:
      return "a launch message was malformed";
  }
  return "single-instance failure";
}

std::vector<std::uint8_t> encode_launch_request(const LaunchRequest& request) {
  nlohmann::json doc = {{"argv", request.argv}, {"cwd", request.cwd}};
  // Arguments are not necessarily UTF-8; replace what is not rather than fail.
  std::string body = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::vector<std::uint8_t> frame(4 + body.size());
  auto n = static_cast<std::uint32_t>(body.size());
  frame[0] = static_cast<std::uint8_t>(n >> 24);
  frame[1] = static_cast<std::uint8_t>(n >> 16);
  frame[2] = static_cast<std::uint8_t>(n >> 8);
  frame[3] = static_cast<std::uint8_t>(n);
  std::memcpy(frame.data() + 4, body.data(), body.size());
  return frame;
}

Result<LaunchRequest, SingleInstanceError> decode_launch_request(std::span<const std::uint8_t> frame) {
  if (frame.size() < 4) return make_unexpected(SingleInstanceError::BadMessage);
  std::uint32_t n =
      (std::uint32_t(frame[0]) << 24) | (std::uint32_t(frame[1]) << 16) | (std::uint32_t(frame[2]) << 8) | frame[3];
  if (n > kMaxLaunchRequestBytes || frame.size() != 4 + std::size_t(n))
    return make_unexpected(SingleInstanceError::BadMessage);
  auto doc = nlohmann::json::parse(frame.begin() + 4, frame.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return make_unexpected(SingleInstanceError::BadMessage);
  auto argv = doc.find("argv");
  auto cwd = doc.find("cwd");
  if (argv == doc.end() || !argv->is_array() || cwd == doc.end() || !cwd->is_string())
    return make_unexpected(SingleInstanceError::BadMessage);
  LaunchRequest out;
  for (const auto& a : *argv) {
    if (!a.is_string()) return make_unexpected(SingleInstanceError::BadMessage);
    out.argv.push_back(a.get<std::string>());
  }
  out.cwd = cwd->get<std::string>();
  return out;
}

namespace {

bool private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && is_private_folder(st);
}

using SteadyTime = std::chrono::steady_clock::time_point;

// Waits for `fd` to be ready for `events`, at most `deadline`.
bool wait_fd(int fd, short events, SteadyTime deadline) {
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

// How a transfer on a connection ended.
enum class Io { Done, TimedOut, Closed };

Io write_all(int fd, const std::uint8_t* data, std::size_t size, SteadyTime deadline) {
  while (size > 0) {
    if (!wait_fd(fd, POLLOUT, deadline)) return Io::TimedOut;
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Io::Closed;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return Io::Done;
}

Io read_all(int fd, std::uint8_t* data, std::size_t size, SteadyTime deadline) {
  while (size > 0) {
    if (!wait_fd(fd, POLLIN, deadline)) return Io::TimedOut;
    ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Io::Closed;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return Io::Done;
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

// The listener's answer: 1 once the request was taken, 0 for a message it could not read.
constexpr std::uint8_t kTaken = 1;
constexpr std::uint8_t kUnreadable = 0;

// Declined: the holder let the connection go without taking the request,
// because it is ending; the claim is about to be free.
enum class Handover { Delivered, NotListening, Declined, Refused, NoAnswer };

Handover hand_over(const std::filesystem::path& socket_path, const std::vector<std::uint8_t>& frame) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Handover::NotListening;
  auto addr = socket_address(socket_path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return Handover::NotListening;
  }
  // The holder answers once its main thread has taken the request, which
  // waits for its setup when it is just starting.
  auto deadline = std::chrono::steady_clock::now() + kHandoverAnswerLimit;
  std::uint8_t ack = kUnreadable;
  Io io = write_all(fd, frame.data(), frame.size(), deadline);
  if (io == Io::Done) io = read_all(fd, &ack, 1, deadline);
  close(fd);
  switch (io) {
    case Io::Done:
      return ack == kTaken ? Handover::Delivered : Handover::Refused;
    case Io::Closed:
      return Handover::Declined;
    case Io::TimedOut:
      return Handover::NoAnswer;
  }
  return Handover::NoAnswer;
}

// Wakes a later launch when the instance folder changes: the holder's socket
// appearing or going, or its lock file being closed (its claim released).
class FolderWatch {
 public:
  FolderWatch(const std::filesystem::path& folder, std::string socket_name, std::string lock_name)
      : socket_name_(std::move(socket_name)), lock_name_(std::move(lock_name)) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // False once `deadline` has passed without a change.
  bool wait_until(SteadyTime deadline) {
    if (fd_ < 0) {
      // Without inotify there is nothing to wait on; look again shortly.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      poll(nullptr, 0, 20);
      return true;
    }
    for (;;) {
      if (!wait_fd(fd_, POLLIN, deadline)) return false;
      if (drain()) return true;
    }
  }

 private:
  // Whether a queued event concerns the socket or the lock.
  bool drain() {
    bool ours = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return ours;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0) {
          std::string_view name(e->name);
          ours |= name == socket_name_ || name == lock_name_;
        }
        ours |= (e->mask & IN_Q_OVERFLOW) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  int fd_ = -1;
  std::string socket_name_;
  std::string lock_name_;
};

}  // namespace

Result<std::filesystem::path, SingleInstanceError> instance_folder(const std::string& identifier) {
  if (auto runtime = env_nonempty("XDG_RUNTIME_DIR")) {
    struct stat st {};
    if (stat(runtime->c_str(), &st) == 0 && is_own_folder(st)) return std::filesystem::path(*runtime);
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / (identifier + "-" + std::to_string(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return make_unexpected(SingleInstanceError::NoFolder);
  // A folder someone else made, or one we made too open, is not used.
  if (!private_dir(dir)) return make_unexpected(SingleInstanceError::NoFolder);
  return dir;
}

Result<std::pair<SingleInstance::Role, std::unique_ptr<SingleInstance>>, SingleInstanceError> SingleInstance::claim(
    const std::string& identifier, const LaunchRequest& request, Callback on_request) {
  auto folder = instance_folder(identifier);
  if (!folder) return make_unexpected(folder.error());
  auto socket_path = *folder / (identifier + ".sock");
  auto lock_path = *folder / (identifier + ".lock");
  if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path))
    return make_unexpected(SingleInstanceError::PathTooLong);

  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return make_unexpected(SingleInstanceError::LockFailed);

  auto frame = encode_launch_request(request);
  // Set up before the first try, so a change between a try and the wait is not missed.
  FolderWatch watch(*folder, socket_path.filename().string(), lock_path.filename().string());
  // The holder binds its socket right after taking the lock, and removes it
  // when its event loop ends, keeping the lock through its exit work. Meeting
  // the lock without a socket, this launch waits for either to change; it
  // takes the claim itself once the holder has let go (or died).
  auto deadline = std::chrono::steady_clock::now() + kClaimReleaseLimit;
  for (;;) {
    if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(lock_fd);
      return make_unexpected(SingleInstanceError::LockFailed);
    }
    switch (hand_over(socket_path, frame)) {
      case Handover::Delivered:
        close(lock_fd);
        return std::pair{Role::HandedOver, std::unique_ptr<SingleInstance>()};
      case Handover::Refused:
        close(lock_fd);
        return make_unexpected(SingleInstanceError::BadMessage);
      case Handover::NoAnswer:
        close(lock_fd);
        return make_unexpected(SingleInstanceError::NoAnswer);
      case Handover::NotListening:
      case Handover::Declined:
        break;
    }
    if (!watch.wait_until(deadline)) {
      close(lock_fd);
      return make_unexpected(SingleInstanceError::NoAnswer);
    }
  }

  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->lock_fd_ = lock_fd;
  self->socket_path_ = socket_path;
  self->on_request_ = std::move(on_request);
  self->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0) return make_unexpected(SingleInstanceError::SocketFailed);
  // Bound under a side name and renamed into place once listening, so a
  // waiting launch that sees the socket appear can connect to it at once. The
  // rename also replaces a socket left by a killed instance: we hold the lock.
  auto bound_path = *folder / (identifier + ".new");
  unlink(bound_path.c_str());
  auto addr = socket_address(bound_path);
  mode_t old_mask = umask(0177);
  int bound = bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0 || listen(self->listen_fd_, 16) != 0 || rename(bound_path.c_str(), socket_path.c_str()) != 0) {
    unlink(bound_path.c_str());
    return make_unexpected(SingleInstanceError::SocketFailed);
  }
  self->stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (self->stop_fd_ < 0) return make_unexpected(SingleInstanceError::SocketFailed);
  self->listener_ = std::thread([s = self.get()] { s->listen_loop(); });
  return std::pair{Role::First, std::move(self)};
}

void SingleInstance::listen_loop() {
  set_thread_name("borvix-instance");
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      logf("refused a launch message from another user");
      close(fd);
      continue;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::uint8_t> frame(4);
    bool ok = read_all(fd, frame.data(), 4, deadline) == Io::Done;
    if (ok) {
      std::uint32_t n =
          (std::uint32_t(frame[0]) << 24) | (std::uint32_t(frame[1]) << 16) | (std::uint32_t(frame[2]) << 8) | frame[3];
      ok = n <= kMaxLaunchRequestBytes;
      if (ok) {
        frame.resize(4 + n);
        ok = read_all(fd, frame.data() + 4, n, deadline) == Io::Done;
      }
    }
    Result<LaunchRequest, SingleInstanceError> request = make_unexpected(SingleInstanceError::BadMessage);
    if (ok) request = decode_launch_request(frame);
    if (!request) {
      std::uint8_t refused = kUnreadable;
      (void)write_all(fd, &refused, 1, deadline);
    } else if (!on_request_ || on_request_(std::move(*request))) {
      // Acknowledged only once taken; a request that is not is left
      // unanswered, and its launch goes on to wait for the claim.
      std::uint8_t taken = kTaken;
      (void)write_all(fd, &taken, 1, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    }
    close(fd);
  }
}

void SingleInstance::stop_accepting() {
  if (listener_.joinable()) {
    std::uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof one) < 0) {
    }
    listener_.join();
  }
  if (listen_fd_ >= 0) {
    // Launches still in the backlog see the connection drop and wait for the claim.
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(socket_path_.c_str());
  }
}

SingleInstance::~SingleInstance() {
  stop_accepting();
  if (stop_fd_ >= 0) close(stop_fd_);
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace borvix::shell
