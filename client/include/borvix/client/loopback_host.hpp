#pragma once
// Whether an address names this machine. The host is read out of the address
// the way the transfer library reads it (after the scheme and any user info,
// before the port), then compared exactly: "localhost", an IPv4 literal in
// 127.0.0.0/8, or the IPv6 loopback. No name is looked up, so a host that
// merely starts like one ("127.example.com", "localhost.example") is not.
#include <string_view>

namespace borvix::client {

// A host as a URL parser gives it; IPv6 with or without its brackets.
bool is_loopback_host(std::string_view host);
// An absolute URL whose host is a loopback host; false when it does not parse.
bool url_host_is_loopback(std::string_view url);

}  // namespace borvix::client
