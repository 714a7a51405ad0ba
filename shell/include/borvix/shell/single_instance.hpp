#pragma once
// One running instance per user and identifier. The first process holds a
// flock on "<id>.lock" and listens on the Unix socket "<id>.sock" in
// $XDG_RUNTIME_DIR (else a private 0700 folder in /tmp); a later launch sends
// its arguments and working folder there and ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "borvix/common/result.hpp"

namespace borvix::shell {

struct LaunchRequest {
  std::vector<std::string> argv;
  std::string cwd;
  bool operator==(const LaunchRequest&) const = default;
};

enum class SingleInstanceError {
  NoFolder,
  PathTooLong,
  LockFailed,
  SocketFailed,
  NoAnswer,
  BadMessage,
};
std::string_view message(SingleInstanceError e);

// Wire form: a 4-byte big-endian length, then compact JSON {"argv":[...],"cwd":"..."}.
std::vector<std::uint8_t> encode_launch_request(const LaunchRequest& request);
// Decodes a whole frame (length prefix included).
Result<LaunchRequest, SingleInstanceError> decode_launch_request(std::span<const std::uint8_t> frame);
inline constexpr std::size_t kMaxLaunchRequestBytes = 1 << 20;

// The folder that holds the socket and lock: $XDG_RUNTIME_DIR when it is a
// directory we own, else /tmp/<id>-<uid>, created 0700 and checked to be ours.
Result<std::filesystem::path, SingleInstanceError> instance_folder(const std::string& identifier);

// How long a later launch waits for the running instance to take its
// request, and for a claim held by an instance that no longer listens (one
// running its exit work) to be released.
inline constexpr std::chrono::seconds kHandoverAnswerLimit{20};
inline constexpr std::chrono::seconds kClaimReleaseLimit{30};

class SingleInstance {
 public:
  // Called on the listener thread for each later launch; returns once the
  // request has been taken (true) or will never be (false). Only a taken
  // request is acknowledged: the later launch otherwise waits for the claim.
  using Callback = std::function<bool(LaunchRequest)>;

  enum class Role { First, HandedOver };

  // Claims the identifier. As the first instance, starts a listener thread
  // that calls `on_request` for each later launch from the same user. As a
  // later launch, hands `request` over and returns HandedOver; when the
  // holder does not take it (it is ending), waits for the claim and becomes
  // the first instance itself.
  static Result<std::pair<Role, std::unique_ptr<SingleInstance>>, SingleInstanceError> claim(
      const std::string& identifier, const LaunchRequest& request, Callback on_request);

  ~SingleInstance();  // stops accepting and releases the lock
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Stops the listener and removes the socket but keeps the claim, so later
  // launches wait for it rather than hand over to an instance that is ending.
  // The callback must not be blocked on the caller's thread.
  void stop_accepting();

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  SingleInstance() = default;
  void listen_loop();

  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  Callback on_request_;
  std::thread listener_;
};

}  // namespace borvix::shell
