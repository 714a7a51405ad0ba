#pragma once
// Starts borvix-server on a free loopback port for one test and stops it after.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "borvix/client/service_client.hpp"

extern char** environ;

namespace borvix::app::testing {

inline constexpr const char* kServerToken = "test-token-1";

class TestServer {
 public:
  TestServer() {
    const std::string exe = std::string(BORVIX_BINARY_DIR) + "/server/borvix-server";
    if (!std::filesystem::exists(exe)) {
      ADD_FAILURE() << "borvix-server is not built at " << exe;
      return;
    }
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string port = "0";
    const char* argv[] = {exe.c_str(), "--port", "0", "--control", "--token", kServerToken, nullptr};
    int rc = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      ADD_FAILURE() << "could not start borvix-server";
      return;
    }
    FILE* f = ::fdopen(out[0], "r");
    char line[64] = {};
    if (f && std::fgets(line, sizeof line, f)) port_ = std::atoi(line);
    if (f) std::fclose(f);
    if (port_ <= 0) ADD_FAILURE() << "borvix-server printed no port";
  }
  ~TestServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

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
    ASSERT_TRUE(url);
    request.url = *url;
    request.body = script.dump();
    request.content_type = "application/json";
    auto res = client::perform(service, request);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 204) << res->body;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace borvix::app::testing
