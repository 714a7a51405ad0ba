#pragma once
// Short TCP connection attempts, to tell whether something listens.
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

namespace borvix::app {

struct ResolvedAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string text;  // "127.0.0.1:47615" or "[::1]:47615"
  bool loopback = false;
};

// The system resolver's answer for a host and port; empty on failure.
std::vector<ResolvedAddress> resolve_address(const std::string& host, const std::string& port);
// Connects with a time-out and closes at once; true when the connection was accepted.
bool tcp_connects(const ResolvedAddress& address, std::chrono::milliseconds timeout);

}  // namespace borvix::app
