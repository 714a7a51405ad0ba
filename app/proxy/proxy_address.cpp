/*
 * Decides from the text of a base URL alone, without a name lookup, whether its host is this
 * machine, and prepares the address for a resolver. local_proxy_target produces address_text with
 * a port in it, and split_address takes such text apart again.
 */
#include "app/proxy/proxy_address.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {
bool is_local_host(std::string_view host) {
  const std::string lower = text::ascii_lower(host);
  if (lower == "localhost") return true;
  if (lower.size() > 9 && std::string_view(lower).ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, lower.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, lower.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}
}  // namespace

std::optional<ProxyTarget> local_proxy_target(std::string_view base) {
  ProxyTarget t;
  std::string_view rest;
  if (base.starts_with("http://")) {
    t.default_port = 80;
    rest = base.substr(7);
  } else if (base.starts_with("https://")) {
    t.default_port = 443;
    rest = base.substr(8);
  } else {
    return std::nullopt;
  }
  const std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    if (host.size() > 1 && host.ends_with("]")) host = host.substr(1, host.size() - 2);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (!is_local_host(host)) return std::nullopt;
  t.host = std::string(host);
  // A closing bracket at the end means the colons belong to an IPv6 literal: "[::1]" on http
  // becomes "[::1]:80", while "localhost:8080" stays as it is.
  if (authority.find(':') != std::string_view::npos && !authority.ends_with("]")) {
    t.address_text = std::string(authority);
  } else {
    t.address_text = std::string(authority) + ":" + std::to_string(t.default_port);
  }
  return t;
}

bool split_address(std::string_view address_text, std::string& host, std::string& port) {
  // The last colon is the separator, as IPv6 hosts contain colons themselves. The outputs may be
  // overwritten even when the result is false.
  auto colon = address_text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = address_text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host = std::string(h);
  port = std::string(address_text.substr(colon + 1));
  return !host.empty() && !port.empty();
}

}  // namespace borvix::app
