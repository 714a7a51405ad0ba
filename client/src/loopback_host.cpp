/*
 * Decides from text alone, with no name lookup, whether a host or a URL's host is this machine. A
 * URL that does not parse counts as not loopback.
 */
#include "borvix/client/loopback_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "borvix/client/service_client.hpp"

namespace borvix::client {

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

bool url_host_is_loopback(std::string_view url) {
  auto parsed = join_base_url(url, "");
  return parsed && is_loopback_host(parsed->host);
}

}  // namespace borvix::client
