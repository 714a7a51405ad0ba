#pragma once
// Which address a local proxy would serve: the API base's host, whether that
// host is this machine, and the "host:port" text to resolve.
#include <optional>
#include <string>
#include <string_view>

namespace borvix::app {

struct ProxyTarget {
  std::string host;          // as written, brackets of an IPv6 literal removed
  std::string address_text;  // host, a colon and a port, for the resolver
  int default_port = 80;
};

// None for a base that is not http(s), or whose host is not local
// (localhost, *.localhost, 127.0.0.0/8, ::1).
std::optional<ProxyTarget> local_proxy_target(std::string_view base);

// Splits "host:port" or "[v6]:port" for the resolver.
bool split_address(std::string_view address_text, std::string& host, std::string& port);

}  // namespace borvix::app
