// The update check against borvix-server on loopback: the states it answers,
// what it keeps in the pending slot, the endpoint override and the start-up
// task's event and log line.
#include "app/update/update_check.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/tests/update_test_support.hpp"
#include "app/update/pending_update.hpp"
#include "app/update/update_state.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

using testing::PublishedRelease;
using testing::TempFolder;
using testing::UpdateHooksScope;
using testing::UpdateServer;
using Kind = UpdateState::Kind;

// Runs run_update_check and startup_update_check against a server on loopback and compares the
// state they return with what stays in the pending slot. A test points the hooks at an endpoint,
// publishes or spoils a signed manifest in a temporary folder, then runs the check. The returned
// state describes that one check, while current_update_state follows the slot, so the two can
// differ after a failure. The slot and BORVIX_UPDATE_URL outlive a fixture, so both are cleared
// before and after each test.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("BORVIX_UPDATE_URL");
    set_pending_update(std::nullopt);
  }
  void TearDown() override {
    ::unsetenv("BORVIX_UPDATE_URL");
    set_pending_update(std::nullopt);
  }
  void publish(const PublishedRelease& r = {}) { testing::publish_release(updates.path(), server.base(), r); }

  // Must stay declared before the server, which is built from this folder's path; members are
  // destroyed in reverse order, so the server goes first.
  TempFolder updates;
  UpdateServer server{updates.path()};
  shell::FakeShell app;
};

TEST_F(UpdateCheckTest, UpToDateWhenTheServerOffersTheRunningVersion) {
  UpdateHooksScope hooks(server.endpoint());
  // No release is published here, and the answer is still upToDate rather than unavailable.
  EXPECT_EQ(update_state_json(run_update_check(app)), (nlohmann::json{{"state", "upToDate"}}));
  // An upToDate result is not stored: with the slot empty, the current state is unknown.
  EXPECT_EQ(update_state_json(current_update_state()), (nlohmann::json{{"state", "unknown"}}));
  EXPECT_TRUE(app.emitted().empty());  // the check itself tells no window
}

TEST_F(UpdateCheckTest, AvailableReleaseIsKeptUntilACheckFindsNone) {
  UpdateHooksScope hooks(server.endpoint());
  publish();
  const nlohmann::json available = {{"state", "available"},
                                    {"version", "1.0.26"},
                                    {"notes", "Faster answers."},
                                    {"date", "2026-12-01 10:00:00 +00:00"}};
  EXPECT_EQ(update_state_json(run_update_check(app)), available);
  EXPECT_EQ(update_state_json(current_update_state()), available);
  auto pending = pending_update();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->url, server.base() + "/updates/borvix-1.0.26");

  // A signed older release says "nothing new" and empties the slot.
  testing::write_whole(updates.path() / "latest.json", R"({"version":"1.0.24"})");
  // Signing comes after the write because the signature covers the file's bytes. Without it the
  // check would end as Unavailable and the slot would keep 1.0.26.
  testing::minisign_file(updates.path() / "latest.json", "file:latest.json");
  EXPECT_EQ(run_update_check(app).kind, Kind::UpToDate);
  EXPECT_EQ(current_update_state().kind, Kind::Unknown);
}

TEST_F(UpdateCheckTest, NothingInTheManifestIsReadBeforeItsSignatureHolds) {
  UpdateHooksScope hooks(server.endpoint());
  // Unsigned: an older release, a date cut short, nesting past the limit, not JSON.
  const std::string manifests[] = {R"({"version":"1.0.24"})", R"({"version":"1.0.26","pub_date":"2026"})",
                                   std::string(100000, '['), "not json"};
  // Each body would give another outcome if it were parsed first; 1.0.24, for one, would count as
  // UpToDate. Getting the signature reason for all of them shows that the signature is checked
  // before the content.
  for (const auto& body : manifests) {
    testing::write_whole(updates.path() / "latest.json", body);
    auto state = run_update_check(app);
    ASSERT_EQ(state.kind, Kind::Unavailable) << body.substr(0, 40);
    EXPECT_NE(state.reason.find("signature"), std::string::npos) << state.reason;
  }
  // Signed but too deeply nested: refused by the same reader as every other document.
  testing::write_whole(updates.path() / "latest.json", std::string(100000, '['));
  testing::minisign_file(updates.path() / "latest.json", "file:latest.json");
  // With a valid signature the same nested body gets past the first check, so the reason now comes
  // from the JSON reader.
  auto state = run_update_check(app);
  ASSERT_EQ(state.kind, Kind::Unavailable);
  EXPECT_NE(state.reason.find("the update manifest is not JSON"), std::string::npos) << state.reason;
}

TEST_F(UpdateCheckTest, FailedCheckLeavesTheFoundReleasePending) {
  UpdateHooksScope hooks(server.endpoint());
  publish();
  ASSERT_EQ(run_update_check(app).kind, Kind::Available);
  // The manifest on disk is still valid, so the lost connection is the only thing that changes
  // between the two checks.
  server.stop();
  auto state = run_update_check(app);
  ASSERT_EQ(state.kind, Kind::Unavailable);
  EXPECT_TRUE(state.reason.starts_with("Could not reach the update server: ")) << state.reason;
  // Only a check that succeeds may change the slot. A failed one says nothing about whether the
  // release still exists, so it stays installable.
  EXPECT_EQ(current_update_state().kind, Kind::Available);
  EXPECT_EQ(current_update_state().version, "1.0.26");
}

TEST_F(UpdateCheckTest, ReleaseWithoutNotesOrDateGivesNulls) {
  UpdateHooksScope hooks(server.endpoint());
  PublishedRelease r;
  r.notes.reset();
  r.pub_date.reset();
  publish(r);
  // Both keys stay in the JSON with null values, so a reader finds the same four keys whatever the
  // release leaves out.
  EXPECT_EQ(update_state_json(run_update_check(app)),
            (nlohmann::json{{"state", "available"}, {"version", "1.0.26"}, {"notes", nullptr}, {"date", nullptr}}));
}

TEST_F(UpdateCheckTest, NewerReleaseIsRefusedUnlessTheManifestSignatureHolds) {
  UpdateHooksScope hooks(server.endpoint());
  const auto manifest = updates.path() / "latest.json";
  struct Case {
    const char* name;
    // Runs after publish() has written a complete signed release, and breaks one thing in it.
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"manifest changed after signing",
       [&] {
         auto body = testing::read_whole(manifest);
         body.replace(body.find("Faster"), 6, "Slower");
         testing::write_whole(manifest, body);
       }},
      {"manifest signed by another key",
       [&] { testing::minisign_file(manifest, "file:latest.json", testing::other_secret_key(updates.path())); }},
      {"manifest signature missing", [&] { std::filesystem::remove(manifest.string() + ".minisig"); }},
  };
  // Publishing again at the top of each turn repairs what the previous case spoiled, so the cases
  // do not depend on their order.
  for (const auto& c : cases) {
    publish();
    c.spoil();
    auto state = run_update_check(app);
    ASSERT_EQ(state.kind, Kind::Unavailable) << c.name;
    EXPECT_TRUE(state.reason.starts_with("Could not reach the update server: ")) << state.reason;
    // No check in this test succeeds, so nothing may have reached the slot.
    EXPECT_FALSE(pending_update()) << c.name;
  }
}

TEST_F(UpdateCheckTest, EndpointOverride) {
  // The configured endpoint points nowhere; the override decides.
  UpdateHooksScope hooks("http://127.0.0.1:1/updates/latest.json");
  publish();

  ::setenv("BORVIX_UPDATE_URL", server.endpoint().c_str(), 1);
  // This success also fills the slot with 1.0.26, which the last line of the test relies on.
  EXPECT_EQ(run_update_check(app).kind, Kind::Available);

  ::setenv("BORVIX_UPDATE_URL", "", 1);  // empty counts as unset: the configured endpoint is used
  auto state = run_update_check(app);
  ASSERT_EQ(state.kind, Kind::Unavailable);
  EXPECT_TRUE(state.reason.starts_with("Could not reach the update server: ")) << state.reason;

  ::setenv("BORVIX_UPDATE_URL", "http://updates.example.com/updates/latest.json", 1);
  // The address is plain HTTP to a host other than this machine. The prefix tells a refusal of the
  // override apart from a failed connection.
  state = run_update_check(app);
  ASSERT_EQ(state.kind, Kind::Unavailable);
  EXPECT_TRUE(state.reason.starts_with("BORVIX_UPDATE_URL was refused: ")) << state.reason;

  // A relative path, bare colons and a scheme without a host: each must be reported as not a URL,
  // which is a different message from a refused one.
  for (const char* not_url : {"updates/latest.json", "::", "https://"}) {
    ::setenv("BORVIX_UPDATE_URL", not_url, 1);
    state = run_update_check(app);
    ASSERT_EQ(state.kind, Kind::Unavailable) << not_url;
    EXPECT_TRUE(state.reason.starts_with("BORVIX_UPDATE_URL is not a URL: ")) << state.reason;
    // The reason must be longer than its prefix, so some detail has to follow it.
    EXPECT_GT(state.reason.size(), std::string("BORVIX_UPDATE_URL is not a URL: ").size());
  }
  EXPECT_EQ(current_update_state().version, "1.0.26");  // failures left the slot alone
}

TEST_F(UpdateCheckTest, PlainHttpGoesOnlyToAHostThatIsThisMachine) {
  UpdateHooksScope hooks("http://127.0.0.1:1/updates/latest.json");
  publish();
  // Each address carries loopback-looking text where it does not decide the host: as the start of
  // a longer name, as one label of it, or in the query after "?". A test on a prefix or substring
  // would let them through.
  for (const char* elsewhere : {"http://127.example.com/updates/latest.json", "http://localhost.example/latest.json",
                                "http://example.com/?//localhost", "http://127.0.0.1.example.com/latest.json"}) {
    ::setenv("BORVIX_UPDATE_URL", elsewhere, 1);
    auto state = run_update_check(app);
    ASSERT_EQ(state.kind, Kind::Unavailable) << elsewhere;
    EXPECT_TRUE(state.reason.starts_with("BORVIX_UPDATE_URL was refused: ")) << elsewhere << ": " << state.reason;
  }
  // The host is read past any user info.
  const std::string with_user = "http://updater@" + server.endpoint().substr(std::string("http://").size());
  ::setenv("BORVIX_UPDATE_URL", with_user.c_str(), 1);
  EXPECT_EQ(run_update_check(app).kind, Kind::Available) << with_user;
}

TEST_F(UpdateCheckTest, UpdaterWithoutAUsableKeyOrEndpointDoesNotStart) {
  // The first two cases vary the key and keep a reachable endpoint; the third keeps the built-in
  // key and changes the endpoint. Each therefore has a single reason to fail.
  for (auto [endpoint, key] : {std::pair<std::string, std::string>{server.endpoint(), ""},
                               {server.endpoint(), "RWQAAEIy"},
                               {"http://updates.example.com/updates/latest.json", build::update_public_key}}) {
    UpdateHooksScope hooks(endpoint, std::nullopt, key);
    auto state = run_update_check(app);
    ASSERT_EQ(state.kind, Kind::Unavailable);
    EXPECT_TRUE(state.reason.starts_with("The updater could not start: ")) << state.reason;
  }
}

TEST_F(UpdateCheckTest, AReleaseBuildRefusesPlainHttpEvenOnThisMachine) {
  // A release is on offer, so an empty slot at the end comes from the refusal and not from a lack
  // of releases.
  publish();
  UpdateHooksScope hooks(server.endpoint(), std::nullopt, build::update_public_key, LoopbackHttp::Refused);
  auto state = run_update_check(app);
  ASSERT_EQ(state.kind, Kind::Unavailable);
  EXPECT_TRUE(state.reason.starts_with("The updater could not start: the update endpoint is not an HTTPS address"))
      << state.reason;

  ::setenv("BORVIX_UPDATE_URL", server.endpoint().c_str(), 1);
  state = run_update_check(app);
  ASSERT_EQ(state.kind, Kind::Unavailable);
  // The same address fails with a different prefix depending on its source: a configured endpoint
  // stops the updater from starting, an override is refused by name.
  EXPECT_TRUE(state.reason.starts_with("BORVIX_UPDATE_URL was refused: ")) << state.reason;
  EXPECT_FALSE(pending_update());
}

TEST_F(UpdateCheckTest, StartupCheckTellsEveryWindowAndLogsOneLine) {
  UpdateHooksScope hooks(server.endpoint());
  publish();
  ::testing::internal::CaptureStderr();
  startup_update_check(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "borvix: version 1.0.26 is available — install it from Settings\n");
  auto events = app.emitted_named("borvix://update-state");
  ASSERT_EQ(events.size(), 1u);
  // An event without a target goes to every window.
  EXPECT_FALSE(events[0].target);
  EXPECT_EQ(events[0].payload["state"], "available");

  server.stop();
  ::testing::internal::CaptureStderr();
  startup_update_check(app);
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(line.starts_with("borvix: no update check: Could not reach the update server: ")) << line;
  // The reason is text from a failure and must not bring line breaks of its own into the log.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  events = app.emitted_named("borvix://update-state");
  // The shell keeps earlier events, so the second check's event is at index 1.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload["state"], "unavailable");
  // The event must carry the very reason that was logged. The prefix has 25 characters and the
  // line ends in a newline, so a line of 100 characters gives the 74 that start at offset 25.
  EXPECT_EQ(events[1].payload["reason"],
            line.substr(std::string("borvix: no update check: ").size(),
                        line.size() - 1 - std::string("borvix: no update check: ").size()));
}

TEST_F(UpdateCheckTest, StartupCheckUpToDateLogsNothing) {
  UpdateHooksScope hooks(server.endpoint());
  ::testing::internal::CaptureStderr();
  startup_update_check(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The windows are told even when there is nothing to log.
  ASSERT_EQ(app.emitted_named("borvix://update-state").size(), 1u);
}

}  // namespace
}  // namespace borvix::app
