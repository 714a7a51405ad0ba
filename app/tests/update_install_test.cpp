// Installing the pending release over a temporary "installed program", with
// the package served by borvix-server on loopback.
#include "app/update/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "app/archive/archive_writer.hpp"
#include "app/ask/conversation.hpp"
#include "app/tests/ask_test_env.hpp"
#include "app/tests/update_test_support.hpp"
#include "app/update/pending_update.hpp"
#include "app/update/update_check.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;
using testing::PublishedRelease;
using testing::TempFolder;
using testing::UpdateHooksScope;
using testing::UpdateServer;

// Drives install_update from a published release to the replaced program file, and checks what
// survives when a step fails. find_release puts a release in the pending slot through a real
// check; install_update then downloads the package, announces the installing step, verifies the
// signature, swaps the file and calls the restart hook. WatchedShell records the events and lets a
// test step in between two stages. The pending slot, the installing flag and the live conversation
// are shared by the process, so SetUp resets them.
constexpr const char* kOldProgram = "#!/bin/sh\necho old version\n";
constexpr const char* kFailurePrefix = "The update could not be installed: ";

// The fake shell, with a hook that sees every emit as it happens.
class WatchedShell final : public shell::AppHandle {
 public:
  // Called by emit and emit_to before the fake records the event, on the emitting thread. The
  // sender waits for it, so a test can change the state at an exact point of the install.
  std::function<void(std::string_view event, const nlohmann::json& payload)> on_emit;
  shell::FakeShell fake;

  WatchedShell() { fake.add_window("settings"); }

  shell::Window* get_window(std::string_view label) override { return fake.get_window(label); }
  std::vector<std::string> window_labels() const override { return fake.window_labels(); }
  std::vector<shell::MonitorInfo> monitors() const override { return fake.monitors(); }
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    if (on_emit) on_emit(event, payload);
    return fake.emit(event, payload);
  }
  bool emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override {
    if (on_emit) on_emit(event, payload);
    return fake.emit_to(label, event, payload);
  }
  bool run_on_main_thread(std::function<void()> f) override { return fake.run_on_main_thread(std::move(f)); }
  bool is_main_thread() const override { return fake.is_main_thread(); }
  void request_exit(int code) override { fake.request_exit(code); }
};

// Builds a conversation with one answered turn and no archive_id, so an id found there later must
// come from the install. The id argument tells two conversations apart.
LiveConversation open_conversation(std::uint64_t id) {
  LiveConversation c;
  c.capture.picture = "PICTURE-1";
  c.capture.content = AskContent{640, 360, ImageFormat::Png};
  c.turns = {Turn{"what is it?", "It is a cat.", std::nullopt}};
  c.created_ms = 1700000000000;
  c.id = id;
  return c;
}

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("BORVIX_UPDATE_URL");
    set_pending_update(std::nullopt);
    // While this flag is set, install_update turns calls away, so a value left by an earlier test
    // would make the next install fail.
    installing_update().store(false);
    with_live_conversation([](std::optional<LiveConversation>& c) { c.reset(); });
    testing::write_whole(program(), kOldProgram);
    // A mode the test picks itself, so that it can be recognised on the replaced file.
    fs::permissions(program(), fs::perms(0750));
  }
  void TearDown() override {
    set_pending_update(std::nullopt);
    with_live_conversation([](std::optional<LiveConversation>& c) { c.reset(); });
  }
  fs::path program() const { return installed.path() / "borvix"; }
  // Publishes a release and lets a check find it.
  void find_release(const PublishedRelease& r = {}) {
    testing::publish_release(updates.path(), server.base(), r);
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_EQ(run_update_check(app).kind, UpdateState::Kind::Available);
  }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : app.fake.emitted_named("borvix://update-progress")) {
      EXPECT_FALSE(e.target);  // every window
      out.push_back(e.payload);
    }
    return out;
  }
  // Files other than the program left in its folder (temporary downloads).
  std::vector<std::string> leftovers() const {
    // Anything listed here besides the program is a file that an install failed to clean up, or
    // one that a test placed there.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(installed.path()))
      if (e.path() != program()) names.push_back(e.path().filename().string());
    return names;
  }

  // Holds the archive into which an install files the open conversation.
  testing::TempHome home;
  // Declared before the server, which serves from this path until it is destroyed.
  TempFolder updates;
  TempFolder installed;
  UpdateServer server{updates.path()};
  WatchedShell app;
};

TEST_F(UpdateInstallTest, VerifiedPackageReplacesTheProgramAfterFilingTheConversation) {
  UpdateHooksScope hooks(server.endpoint(), program());
  PublishedRelease release;
  // Large enough for at least two download events, so the loop below has growing counts to
  // compare.
  release.package = std::string(300000, 'n');  // several pieces
  find_release(release);
  with_live_conversation([](std::optional<LiveConversation>& c) { c = open_conversation(7); });

  ASSERT_TRUE(install_update(app)) << "install failed";

  EXPECT_EQ(testing::read_whole(program()), release.package);
  EXPECT_EQ(fs::status(program()).permissions() & fs::perms::all, fs::perms(0750));  // the old mode kept
  // The hook notes the program it was asked to restart, and the test process goes on.
  EXPECT_EQ(hooks.restarted_with, program());
  EXPECT_TRUE(leftovers().empty());

  auto events = progress();
  ASSERT_GE(events.size(), 3u);
  std::uint64_t last = 0;
  // Leaves out the last event, which announces the installing step and carries no count of its
  // own. The other counts are running totals: each is above the one before, and the last equals
  // the package size of 300000.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_FALSE(events[i].contains("installing"));
    EXPECT_EQ(events[i]["total"], release.package.size());
    EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), last);
    last = events[i]["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, release.package.size());
  EXPECT_EQ(events.back(), (nlohmann::json{{"downloaded", 0}, {"total", 0}, {"installing", true}}));

  // The open conversation was archived and keeps the id it got.
  auto archive_id = with_live_conversation([](std::optional<LiveConversation>& c) { return c->archive_id; });
  ASSERT_TRUE(archive_id);
  EXPECT_TRUE(fs::exists(home.archive() / *archive_id / "thread.json"));
  EXPECT_TRUE(pending_update());  // an install never empties the slot
}

TEST_F(UpdateInstallTest, TamperedPackageIsRefusedAndTheOldProgramStays) {
  UpdateHooksScope hooks(server.endpoint(), program());
  find_release();
  // Replaces the package after publishing, so the manifest and its signature still describe the
  // old bytes. The download itself succeeds and only the verification can fail.
  testing::write_whole(updates.path() / "borvix-1.0.26", "#!/bin/sh\necho something else\n");

  auto r = install_update(app);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(kFailurePrefix)) << r.error();
  EXPECT_NE(r.error().find("signature"), std::string::npos) << r.error();
  EXPECT_EQ(testing::read_whole(program()), kOldProgram);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(hooks.restarted_with);
  // The flag must be cleared on failure, or a retry would be told that an install is already
  // running.
  EXPECT_FALSE(installing_update().load());
  // The download had finished, so the "installing" step was announced.
  EXPECT_EQ(progress().back(), (nlohmann::json{{"downloaded", 0}, {"total", 0}, {"installing", true}}));
  EXPECT_TRUE(pending_update());
}

TEST_F(UpdateInstallTest, NothingPendingSendsNoEvent) {
  UpdateHooksScope hooks(server.endpoint(), program());
  auto r = install_update(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "There is no update to install.");
  // The slot is looked at before anything is announced, so no window shows progress for an install
  // that never began.
  EXPECT_TRUE(app.fake.emitted().empty());
  EXPECT_FALSE(installing_update().load());
}

TEST_F(UpdateInstallTest, CallsDuringAnInstallAreRefused) {
  UpdateHooksScope hooks(server.endpoint(), program());
  PublishedRelease release;
  find_release(release);
  ASSERT_TRUE(pending_update());
  // The first latch tells the test that the worker is within its install; the second keeps the
  // worker there until both other calls were refused.
  std::latch inside(1), refused(1);
  // Hold the first install at its start until the others were turned away.
  UpdateHooks held = update_hooks();
  // Runs on the worker thread. It may be called only once in this test, since a latch must not be
  // counted below zero. The path is copied in, the latches are held by reference.
  held.installed_executable = [&, path = program()]() -> std::optional<fs::path> {
    inside.count_down();
    refused.wait();
    return path;
  };
  set_update_hooks(held);

  TextResult<void> first;
  std::thread worker([&] { first = install_update(app); });
  inside.wait();
  for (int i = 0; i < 2; ++i) {
    auto again = install_update(app);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "That update is already being installed.");
    // A refused call must leave the flag alone, because it belongs to the install that is still
    // running.
    EXPECT_TRUE(installing_update().load());
  }
  // Has to come before join, since the worker waits on this latch and would never finish.
  refused.count_down();
  worker.join();
  // Written by the worker and read only after join, so it needs no lock.
  EXPECT_TRUE(first);
  EXPECT_EQ(testing::read_whole(program()), release.package);
}

TEST_F(UpdateInstallTest, ReplyWithoutLengthReportsNullTotals) {
  UpdateHooksScope hooks(server.endpoint(), program());
  PublishedRelease release;
  find_release(release);
  // Sent in chunks, a byte at a time: no Content-Length.
  server.respond({{"path", "/updates/borvix-1.0.26"},
                  {"body", release.package},
                  {"content_type", "application/octet-stream"},
                  {"trickle_ms", 1}});
  ASSERT_TRUE(install_update(app));
  auto events = progress();
  ASSERT_GE(events.size(), 2u);
  // An unknown length is reported as null and not as 0, which would look like an empty package.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_TRUE(events[i]["total"].is_null()) << events[i];
  // The last event is the installing one, so the final count is in the one before it.
  EXPECT_EQ(events[events.size() - 2]["downloaded"], release.package.size());
  EXPECT_EQ(testing::read_whole(program()), release.package);
}

TEST_F(UpdateInstallTest, DownloadCutHalfWayFailsAndARetryCountsFromZero) {
  UpdateHooksScope hooks(server.endpoint(), program());
  PublishedRelease release;
  find_release(release);
  // The slow trickle keeps the body under way when the first progress event stops the service.
  server.respond({{"path", "/updates/borvix-1.0.26"},
                  {"body", release.package},
                  {"content_type", "application/octet-stream"},
                  {"trickle_ms", 20},
                  {"times", 1}});
  // The service goes away after the first piece.
  app.on_emit = [&](std::string_view event, const nlohmann::json&) {
    if (event == "borvix://update-progress") {
      app.on_emit = nullptr;
      server.stop();
    }
  };
  auto r = install_update(app);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(kFailurePrefix)) << r.error();
  EXPECT_EQ(testing::read_whole(program()), kOldProgram);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(installing_update().load());
  // The shell keeps every event of the test, so the length of this list marks where the retry's
  // events begin: after 10 earlier events, the retry starts at index 10.
  const auto before = progress();
  ASSERT_FALSE(before.empty());
  // The last event is still a download count, so the install stopped before the installing step.
  EXPECT_FALSE(before.back().contains("installing"));  // nothing was filed or announced

  // The same release again from a service that answers: counted from 0.
  UpdateServer again(updates.path());
  // The new server has its own base address, and the manifest names the package by full URL.
  // Publishing again points it at the server that answers.
  testing::publish_release(updates.path(), again.base(), release);
  UpdateHooksScope rehooked(again.endpoint(), program());
  // A second check is needed because the pending release still holds the URL on the stopped
  // server.
  ASSERT_EQ(run_update_check(app).kind, UpdateState::Kind::Available);
  ASSERT_TRUE(install_update(app));
  const auto after = progress();
  ASSERT_GT(after.size(), before.size());
  EXPECT_LE(after[before.size()]["downloaded"].get<std::uint64_t>(), release.package.size());
  EXPECT_EQ(after[after.size() - 2]["downloaded"], release.package.size());
  EXPECT_EQ(testing::read_whole(program()), release.package);
}

TEST_F(UpdateInstallTest, ConversationReplacedWhileArchivingKeepsNoForeignId) {
  UpdateHooksScope hooks(server.endpoint(), program());
  find_release();
  with_live_conversation([](std::optional<LiveConversation>& c) { c = open_conversation(11); });
  // A new conversation takes the slot while the copy is being filed.
  app.on_emit = [&](std::string_view event, const nlohmann::json&) {
    if (event == "borvix://archive-changed") {
      // The event arrives after 11 was filed but before its archive id is written back, so the
      // install finds 12 in the slot.
      with_live_conversation([](std::optional<LiveConversation>& c) { c = open_conversation(12); });
    }
  };
  ASSERT_TRUE(install_update(app));
  auto live = copy_live_conversation();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->id, 12u);
  // The write-back has to compare ids first. Otherwise 12 would carry the archive entry of 11, and
  // filing it later could hit the wrong conversation.
  EXPECT_FALSE(live->archive_id);
  ASSERT_TRUE(fs::exists(home.archive()));
  EXPECT_EQ(std::distance(fs::directory_iterator(home.archive()), fs::directory_iterator()), 1);  // the copy was filed
}

TEST_F(UpdateInstallTest, ADownloadLeftByACrashIsRemovedAtTheNextStart) {
  UpdateHooksScope hooks(server.endpoint(), program());
  // Both names have the program's own name, ".update-" and six characters. The names kept below
  // each miss one part of that shape.
  for (const char* name : {".borvix.update-Ab3xYz", ".borvix.update-000000"})
    testing::write_whole(installed.path() / name, std::string(4096, 'p'));
  // Not ours: another program's download, a name of another shape, a user's file.
  for (const char* name : {".other.update-Ab3xYz", ".borvix.update-Ab3", "notes.txt"})
    testing::write_whole(installed.path() / name, "keep");

  // The clean-up is part of the start-up task and works on the folder of the installed program.
  startup_update_check(app);

  auto left = leftovers();
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".borvix.update-Ab3", ".other.update-Ab3xYz", "notes.txt"}));
  EXPECT_EQ(testing::read_whole(program()), kOldProgram);
}

}  // namespace
}  // namespace borvix::app
