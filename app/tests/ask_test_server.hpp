/*
 * Hands a test a running server, clients already set up for its address and token, and a way to
 * script its answers. The server process is a member, so it lives exactly as long as the
 * TestServer, and clients should not be used beyond that.
 */
#pragma once
// Starts borvix-server on a free loopback port for one test and stops it after.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "borvix/client/service_client.hpp"
#include "service_process.hpp"

namespace borvix::app::testing {

inline constexpr const char* kServerToken = "test-token-1";

class TestServer {
 public:
  TestServer() {
    // process_ is already constructed when this body runs. The missing binary is checked first so
    // that the message names the cause and not just the absent port. ADD_FAILURE marks the test as
    // failed but lets it go on.
    if (!std::filesystem::exists(std::string(BORVIX_BINARY_DIR) + "/server/borvix-server")) {
      ADD_FAILURE() << "borvix-server is not built in " << BORVIX_BINARY_DIR << "/server";
    } else if (process_.port() <= 0) {
      ADD_FAILURE() << "borvix-server printed no port";
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return process_.port(); }
  std::string base() const { return process_.base(); }

  // The default token is the one the server was started with; a test can pass another token or a
  // shorter request timeout.
  client::ServiceClient client(const std::string& token = kServerToken,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    client::ClientConfig config;
    config.base = base();
    config.token = token;
    config.request_timeout = timeout;
    config.connect_timeout = std::chrono::seconds(2);
    auto built = client::build_service_client(config);
    EXPECT_TRUE(built);
    return *built;
  }

  // Scripts the answer of a path (see the server's control routes).
  void respond(const nlohmann::json& script) const {
    auto service = client();
    client::HttpRequest request;
    request.method = "POST";
    auto url = client::endpoint_url(service, "/_control/respond");
    // The ASSERT macros leave only this void function; the calling test carries on, already marked
    // as failed.
    ASSERT_TRUE(url);
    request.url = *url;
    request.body = script.dump();
    request.content_type = "application/json";
    auto res = client::perform(service, request);
    ASSERT_TRUE(res);
    // The control route answers 204 on success; for another status the body is printed as the
    // explanation.
    ASSERT_EQ(res->status, 204) << res->body;
  }

 private:
  borvix::testing::ServerProcess process_{{"--token", kServerToken}};
};

}  // namespace borvix::app::testing
