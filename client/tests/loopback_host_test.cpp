// The exact loopback test behind every "plain HTTP only to this machine" rule.
#include "borvix/client/loopback_host.hpp"

#include <gtest/gtest.h>

namespace borvix::client {
namespace {

TEST(LoopbackHost, OnlyTheHostOfTheAddressCountsAndOnlyExactly) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost", true},
      {"http://localhost:47615/v1", true},
      {"https://127.0.0.1", true},
      {"http://127.255.3.4:9/", true},
      {"http://[::1]", true},
      {"http://[::1]:47615/", true},
      {"http://user@127.0.0.1:1/", true},
      {"http://user:pw@localhost/x", true},
      // Hosts that only start or end like one, and loopback text outside the host.
      {"http://127.example.com", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.evil.com", false},
      {"http://localhostx", false},
      {"http://evil.com/?//localhost", false},
      {"http://evil.com/#//127.0.0.1", false},
      {"http://127.0.0.1@evil.com/", false},
      {"http://localhost:80@evil.com/", false},
      {"http://evil.com/127.0.0.1", false},
      {"x//localhostish", false},
      // Not loopback, or not an address at all.
      {"http://128.0.0.1", false},
      {"http://0.0.0.0:1", false},
      {"http://[::ffff:7f00:1]/", false},
      {"http://[::2]/", false},
      {"https://api.example.com", false},
      {"localhost", false},
      {"", false},
  };
  for (auto [url, expected] : cases) EXPECT_EQ(url_host_is_loopback(url), expected) << url;
}

TEST(LoopbackHost, HostsAsAParserGivesThem) {
  for (const char* yes : {"localhost", "127.0.0.1", "127.1.2.3", "[::1]", "::1", "[0:0:0:0:0:0:0:1]"})
    EXPECT_TRUE(is_loopback_host(yes)) << yes;
  for (const char* no :
       {"127.example.com", "127.", "127.0.0.1.", "localhost.", "LOCALHOST.evil", "[::1", "::1]", "126.0.0.1", "", "[]"})
    EXPECT_FALSE(is_loopback_host(no)) << no;
}

}  // namespace
}  // namespace borvix::client
