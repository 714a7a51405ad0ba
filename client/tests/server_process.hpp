#pragma once
// Starts borvix-server on a free loopback port for one test and stops it after.
#include <string>
#include <vector>

#include "service_process.hpp"

namespace borvix::client::testing {

inline constexpr const char* kTestToken = "test-token-1";

// The service with the test token; `extra` adds arguments.
class ServerProcess : public borvix::testing::ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> extra = {})
      : borvix::testing::ServerProcess(with_token(std::move(extra))) {}

 private:
  static std::vector<std::string> with_token(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--token", kTestToken});
    return extra;
  }
};

}  // namespace borvix::client::testing
