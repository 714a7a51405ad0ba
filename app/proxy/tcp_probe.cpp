/*
 * Resolves a host into socket addresses marked as loopback or not, and tests such an address with
 * one bounded connection attempt. The stored sockaddr and its length go from resolve_address to
 * tcp_connects unchanged.
 */
#include "app/proxy/tcp_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace borvix::app {

std::vector<ResolvedAddress> resolve_address(const std::string& host, const std::string& port) {
  addrinfo hints{};
  // Both IP families are wanted; naming the socket type avoids one repeated entry for each type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<ResolvedAddress> out;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    ResolvedAddress r;
    std::memcpy(&r.storage, a->ai_addr, a->ai_addrlen);
    r.length = a->ai_addrlen;
    char text[INET6_ADDRSTRLEN] = {0};
    if (a->ai_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      r.text = std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
      r.loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    } else if (a->ai_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      r.text = "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
      // Among IPv6 addresses only ::1 counts as loopback.
      r.loopback = std::memcmp(&in6->sin6_addr, &in6addr_loopback, sizeof in6addr_loopback) == 0;
    } else {
      continue;
    }
    out.push_back(std::move(r));
  }
  freeaddrinfo(list);
  return out;
}

bool tcp_connects(const ResolvedAddress& address, std::chrono::milliseconds timeout) {
  // Non-blocking, so connect returns at once and the poll below sets the longest wait.
  int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // A refused connection also wakes the poll, so SO_ERROR must be read to tell success from
    // failure. A time-out or a failed poll counts as not connected.
    if (poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  close(fd);
  return ok;
}

}  // namespace borvix::app
