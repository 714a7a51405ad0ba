/*
 * Runs a table of base addresses through local_proxy_target and checks that each gives the
 * expected host and port, or nothing when it is not a local proxy target.
 */
#include <gtest/gtest.h>

#include "app/proxy/proxy_address.hpp"

using borvix::app::local_proxy_target;

TEST(ProxyAddress, LocalHostsAndTheAddressToResolve) {
  struct Case {
    const char* base;
    const char* address;  // null: not a local proxy target
  };
  const Case cases[] = {
      {"http://127.0.0.1:47615", "127.0.0.1:47615"},
      {"http://localhost:8080/api/v1", "localhost:8080"},
      {"http://LOCALHOST", "LOCALHOST:80"},
      {"https://localhost", "localhost:443"},
      {"http://dev.localhost:9000", "dev.localhost:9000"},
      {"http://[::1]", "[::1]:80"},
      {"http://[::1]:5000/x", "[::1]:5000"},
      {"http://127.200.1.9", "127.200.1.9:80"},
      {"https://api.example.com", nullptr},
      {"http://0.0.0.0:80", nullptr},
      {"http://.localhost", ".localhost:80"},  // ten bytes ending in ".localhost"
      {"http://xlocalhost", nullptr},
      {"http://128.0.0.1", nullptr},
      {"http://127.1", nullptr},  // not a full dotted quad
      {"ftp://localhost", nullptr},
      {"HTTP://localhost", nullptr},
      {"http:/", nullptr},
      {"http://", nullptr},
      {"http://[::2]:80", nullptr},
  };
  for (const auto& c : cases) {
    auto t = local_proxy_target(c.base);
    if (!c.address) {
      EXPECT_FALSE(t) << c.base << " gave " << (t ? t->address_text : "");
      continue;
    }
    // The next line dereferences the result, so an empty one must end the test here.
    ASSERT_TRUE(t) << c.base;
    EXPECT_EQ(t->address_text, c.address) << c.base;
  }
}
