#include "borvix/shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"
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
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Waits for `fd` to be ready for `events`, at most `deadline`.
bool wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline) {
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

bool write_all(int fd, const std::uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    if (!wait_fd(fd, POLLOUT, deadline)) return false;
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    if (!wait_fd(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

enum class Handover { Delivered, NotListening, NoAnswer };

Handover hand_over(const std::filesystem::path& socket_path, const std::vector<std::uint8_t>& frame) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Handover::NotListening;
  auto addr = socket_address(socket_path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return Handover::NotListening;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::uint8_t ack = 0;
  bool ok = write_all(fd, frame.data(), frame.size(), deadline) && read_all(fd, &ack, 1, deadline) && ack == 1;
  close(fd);
  return ok ? Handover::Delivered : Handover::NoAnswer;
}

}  // namespace

Result<std::filesystem::path, SingleInstanceError> instance_folder(const std::string& identifier) {
  if (auto runtime = env_nonempty("XDG_RUNTIME_DIR")) {
    struct stat st {};
    if (stat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
      return std::filesystem::path(*runtime);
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
  // The holder binds its socket right after taking the lock; a launch that
  // meets the lock before the socket retries for a short while, and takes the
  // claim itself if the holder dies meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int attempt = 0;; ++attempt) {
    if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(lock_fd);
      return make_unexpected(SingleInstanceError::LockFailed);
    }
    switch (hand_over(socket_path, frame)) {
      case Handover::Delivered:
        close(lock_fd);
        return std::pair{Role::HandedOver, std::unique_ptr<SingleInstance>()};
      case Handover::NoAnswer:
        close(lock_fd);
        return make_unexpected(SingleInstanceError::NoAnswer);
      case Handover::NotListening:
        break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      close(lock_fd);
      return make_unexpected(SingleInstanceError::NoAnswer);
    }
    // Nothing to wait on across processes here: the peer is between flock and listen.
    usleep(attempt < 10 ? 2000 : 20000);
  }

  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->lock_fd_ = lock_fd;
  self->socket_path_ = socket_path;
  self->on_request_ = std::move(on_request);
  // A socket left by a killed instance is stale: we hold the lock now.
  unlink(socket_path.c_str());
  self->listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0) return make_unexpected(SingleInstanceError::SocketFailed);
  auto addr = socket_address(socket_path);
  mode_t old_mask = umask(0177);
  int bound = bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0 || listen(self->listen_fd_, 16) != 0) return make_unexpected(SingleInstanceError::SocketFailed);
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
    bool ok = read_all(fd, frame.data(), 4, deadline);
    if (ok) {
      std::uint32_t n =
          (std::uint32_t(frame[0]) << 24) | (std::uint32_t(frame[1]) << 16) | (std::uint32_t(frame[2]) << 8) | frame[3];
      ok = n <= kMaxLaunchRequestBytes;
      if (ok) {
        frame.resize(4 + n);
        ok = read_all(fd, frame.data() + 4, n, deadline);
      }
    }
    Result<LaunchRequest, SingleInstanceError> request = make_unexpected(SingleInstanceError::BadMessage);
    if (ok) request = decode_launch_request(frame);
    if (request) {
      std::uint8_t ack = 1;
      write_all(fd, &ack, 1, deadline);
    }
    close(fd);
    if (request && on_request_) on_request_(std::move(*request));
  }
}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    std::uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof one) < 0) {
    }
    listener_.join();
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace borvix::shell
