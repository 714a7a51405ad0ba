/*
 * Puts a test in the state of a signed-in, onboarded device and takes that state down again. SetUp
 * clears old marks, writes the token setting and installs a client of the test server, and from
 * then on the commands under test reach the server, the shell and the browser opener through the
 * fixture's members. Client, opener and token records are installed globally, so a derived fixture
 * that overrides TearDown has to call this one too.
 */
#pragma once
// A signed-in device against borvix-server on loopback, with private folders,
// a fake shell and a recording browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/command_table.hpp"
#include "app/core/open_with_shell.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "ask_test_env.hpp"
#include "ask_test_server.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app::testing {

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_token_records();
    for (const char* w : {"panel", "settings", "welcome"}) shell.add_window(w);
    home.write_setting("token", kServerToken);
    home.write_setting("onboarded", "done\n");
    install_service_client(server.client());
    // The opener captures the fixture, so it must be removed before the fixture is destroyed.
    // TearDown does that.
    set_uri_opener([this](const std::string& uri) -> TextResult<void> {
      // The address is recorded before the failure is decided, so a failed attempt also counts in
      // opened.
      opened.push_back(uri);
      if (browser_fails) return fail("no browser");
      return {};
    });
  }
  void TearDown() override {
    // Background work may still use the client, the opener or the records, so it has to finish
    // before they are taken away.
    runtime().wait_idle();
    set_uri_opener(nullptr);
    clear_token_records();
    clear_service_client();
  }

  // Account changes broadcast so far (each tells the settings window).
  std::size_t broadcasts() const { return shell.emitted_named("borvix://settings-changed").size(); }
  // Returns a copy made under the record's lock, so the caller can compare it after the lock is
  // released.
  std::optional<std::string> mark(TokenRecord& record) const {
    std::lock_guard lock(record.mutex);
    return record.token;
  }
  bool journal_has(const std::string& line) const {
    auto j = shell.journal();
    return std::find(j.begin(), j.end(), line) != j.end();
  }
  bool signed_out() const { return !shell.emitted_named("borvix://signed-out").empty(); }

  TempHome home;
  TestServer server;
  shell::FakeShell shell;
  std::vector<std::string> opened;
  bool browser_fails = false;
};

// A client of a port where nothing listens.
inline client::ServiceClient unreachable_client() {
  client::ClientConfig dead;
  dead.base = "http://127.0.0.1:1";
  dead.token = kServerToken;
  // Short limits keep a test from hanging where the connection is dropped instead of refused.
  dead.connect_timeout = std::chrono::seconds(1);
  dead.request_timeout = std::chrono::seconds(2);
  return *client::build_service_client(dead);
}

inline constexpr const char* kUnreachable = "Borvix could not reach the server. Check your connection.";
inline constexpr const char* kUnexpected = "Borvix got an unexpected response. Try again in a moment.";

}  // namespace borvix::app::testing
