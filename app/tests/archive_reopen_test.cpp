/*
 * Exercises stored conversations from the caller's side: opening a record into the panel, reading
 * its picture, removing one record and clearing the whole archive. Each test puts records on disk,
 * fills or empties the single live conversation shared by the process, runs an operation directly
 * or through the command table, then checks the folders, the live conversation and the events the
 * fake shell collected. Much of it concerns one rule: a deleted record must not reappear when the
 * conversation that came from it is later archived, whatever the order of opening, answering,
 * closing and deleting.
 */
#include "app/archive/archive_reopen.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "app/archive/archive_commands.hpp"
#include "app/archive/archive_format.hpp"
#include "app/archive/archive_remove.hpp"
#include "app/archive/archive_writer.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/follow_up.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/core/settings_store.hpp"
#include "app/signin/transport.hpp"
#include "ask_test_env.hpp"
#include "ask_test_server.hpp"
#include "borvix/client/picture.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/shell/fake_shell.hpp"
#include "command_call.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_file;
using testing::TempHome;

// Sixteen digits, a hyphen and four lowercase hex digits. The tests below rely on the case: the
// same id ending in 0A0B is refused.
constexpr const char* kId = "0000001700000000-0a0b";
constexpr const char* kOtherId = "0000001600000000-0c0d";

// Only the first turn has no question and only it carries a signature, so a record of two or more
// turns covers both the present and the absent form of each optional field.
Thread stored(std::size_t turns, ModelChoice tier = ModelChoice::Best, ImageFormat format = ImageFormat::Png) {
  Thread t;
  t.created_ms = 1700000000000;
  t.updated_ms = 1700000009000;
  t.tier = tier;
  t.format = format;
  t.width = 1024;
  t.height = 768;
  // One byte short of 115 KiB (115 * 1024 = 117760), so the "kib" value of 114 expected below
  // shows that the size is rounded down.
  t.bytes = 117759;
  for (std::size_t i = 0; i < turns; ++i) {
    t.turns.push_back(Turn{i == 0 ? std::nullopt : std::optional<std::string>("q" + std::to_string(i)),
                           "answer " + std::to_string(i), i == 0 ? std::optional<std::string>("sig0") : std::nullopt});
  }
  t.signed_as = "thr-1";
  return t;
}

// A conversation caught in the middle of its second answer: one finished turn, then a pending
// question with partial text. Archiving it should give two turns. Its picture, format and times
// differ from those of stored(), so a mix-up of the two shows.
LiveConversation streaming(std::optional<std::string> archive_id) {
  LiveConversation c;
  c.capture.picture = "OTHER-PICTURE";
  c.capture.content = AskContent{10, 20, ImageFormat::Jpeg};
  c.turns = {Turn{std::nullopt, "done before", std::nullopt}};
  c.pending_question = "and now?";
  c.answer = "half an ans";
  c.archive_id = std::move(archive_id);
  c.created_ms = 1690000000000;
  c.id = 77;
  c.in_flight = true;
  return c;
}

class ArchiveReopen : public ::testing::Test {
 protected:
  // The live conversation and the follow-up allowance outlive a single test, so both are emptied
  // here. Otherwise an earlier test's state could be archived or counted in this one.
  void SetUp() override {
    panel = &shell.add_window("panel");
    shell.add_window("settings");
    (void)take_live_conversation();
    clear_follow_up_allowance();
    register_archive_commands(table);
  }
  void TearDown() override { (void)take_live_conversation(); }

  fs::path dir() const { return home.archive(); }
  // Writes the record straight to disk, without the archive writer. Passing nullopt as the picture
  // leaves a folder with only thread.json, which is how a picture deleted by hand looks.
  void put(const std::string& id, const Thread& t, std::optional<std::string> picture = "PNGBYTES") {
    fs::create_directories(dir() / id);
    std::ofstream(dir() / id / "thread.json", std::ios::binary) << serialize_thread(t);
    if (picture) std::ofstream(dir() / id / std::string(picture_file_name(t.format)), std::ios::binary) << *picture;
  }
  void set_live(LiveConversation c) {
    with_live_conversation([&](std::optional<LiveConversation>& slot) { slot = std::move(c); });
  }
  // Counts whatever lies directly in the archive folder, valid record or not. The folder must
  // exist, as directory_iterator throws otherwise.
  std::size_t folders() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir())) ++n;
    return n;
  }
  // Runs a command as if the settings window had sent it, while the results of opening are
  // expected in the panel.
  shell::InvokeAnswer call(std::string command, json args = json::object()) {
    return testing::call_command(table, shell, std::move(command), std::move(args), "settings");
  }

  TempHome home;
  shell::FakeShell shell;
  shell::FakeWindow* panel = nullptr;
  // Tasks run inline on the calling thread, so a command's file work is finished by the time its
  // answer is examined.
  CommandTable table{[](std::function<void()> task) {
    task();
    return true;
  }};
};

TEST_F(ArchiveReopen, OpensIntoThePanelAsTheOpenConversation) {
  put(kId, stored(2));
  ASSERT_EQ(call("archive_open", {{"id", kId}}).value(), json(nullptr));

  auto live = copy_live_conversation().value();
  // The live conversation keeps the id of its record, so that a later archive rewrites that folder
  // instead of adding a second one.
  EXPECT_EQ(live.archive_id, kId);
  EXPECT_EQ(live.capture.picture, "PNGBYTES");
  EXPECT_EQ(live.capture.content, (AskContent{1024, 768, ImageFormat::Png}));
  EXPECT_EQ(live.capture.model, ModelChoice::Best);
  EXPECT_EQ(live.turns, stored(2).turns);
  EXPECT_EQ(live.thread_id, "thr-1");
  EXPECT_EQ(live.created_ms, 1700000000000u);
  EXPECT_FALSE(live.in_flight);
  EXPECT_TRUE(live.answer.empty());

  // The exact payload is compared, so an extra or missing key fails as well. Two turns leave 11 -
  // 2 = 9 asks, and the optional question and signature are left out of a turn that lacks them
  // rather than sent as null.
  auto events = shell.emitted_named("borvix://restored");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "panel");
  EXPECT_EQ(events[0].payload, (json{{"asksLeft", 9},
                                     {"createdMs", 1700000000000ULL},
                                     {"credits", 20},
                                     {"height", 768},
                                     {"kib", 114},
                                     {"limitedBy", "thread"},
                                     {"tier", "Best"},
                                     {"turns", json::array({{{"answer", "answer 0"}, {"signature", "sig0"}},
                                                            {{"answer", "answer 1"}, {"question", "q1"}}})},
                                     {"width", 768 + 256}}));
}

// Eleven turns are the point where no ask is left. The tier sent to the page is a label, not the
// enumerator's name: Balanced goes out as "Fast".
TEST_F(ArchiveReopen, PayloadForAFullBalancedConversation) {
  auto payload = restored_payload(stored(11, ModelChoice::Balanced), {}, 0);
  EXPECT_EQ(payload["asksLeft"], 0);
  EXPECT_EQ(payload["tier"], "Fast");
  EXPECT_EQ(payload["credits"], 1);
}

// Opening the record that is already live must not reload it from disk, since the stored copy
// lacks the answer now arriving. The hidden panel is shown and no restored event is sent.
TEST_F(ArchiveReopen, TheOpenConversationIsOnlyBroughtForward) {
  put(kId, stored(1));
  auto open = streaming(kId);
  set_live(open);
  panel->visible = false;
  ASSERT_TRUE(archive_open(shell, kId));

  EXPECT_TRUE(shell.emitted_named("borvix://restored").empty());
  EXPECT_TRUE(panel->visible);
  auto live = copy_live_conversation().value();
  EXPECT_EQ(live.answer, "half an ans");  // the stream carries on untouched
  EXPECT_EQ(live.id, 77u);
  EXPECT_EQ(read_file(dir() / kId / "thread.json"), serialize_thread(stored(1)));  // nothing written
}

// The conversation being replaced has no archive id, so it gets a folder of its own beside kId.
// Its unfinished answer is stored as an ordinary second turn, and its Jpeg format decides the file
// name capture.jpg.
TEST_F(ArchiveReopen, ReplacedConversationIsArchivedWithItsPartialAnswer) {
  put(kId, stored(1));
  set_live(streaming(std::nullopt));
  ASSERT_TRUE(archive_open(shell, kId));

  EXPECT_EQ(copy_live_conversation().value().archive_id, kId);
  ASSERT_EQ(folders(), 2u);
  for (const auto& e : fs::directory_iterator(dir())) {
    if (e.path().filename() == kId) continue;
    auto written = read_archived_thread(e.path()).value();
    ASSERT_EQ(written.turns.size(), 2u);
    EXPECT_EQ(written.turns[1].question, "and now?");
    EXPECT_EQ(written.turns[1].answer, "half an ans");
    EXPECT_EQ(read_file(e.path() / "capture.jpg"), "OTHER-PICTURE");
  }
  EXPECT_EQ(shell.emitted_named("borvix://restored").size(), 1u);
}

// Loading has to succeed before the current conversation is given up. The live id is still 77
// afterwards and no second folder appears, so nothing was replaced or archived on the way to the
// error.
TEST_F(ArchiveReopen, WhatCannotBeLoadedLeavesEverythingAsItWas) {
  put(kOtherId, stored(1), std::nullopt);  // picture deleted by hand
  set_live(streaming(std::nullopt));
  // In order: a record without its picture, an id in the wrong case, a path that climbs out of the
  // archive, and a well-formed id with no folder. The caller gets the same message for all four.
  for (std::string id : {std::string(kOtherId), std::string("0000001700000000-0A0B"), std::string("../etc"),
                         std::string("0000001700000000-ffff")}) {
    EXPECT_EQ(call("archive_open", {{"id", id}}).error(), "That chat is no longer in the archive.") << id;
    EXPECT_EQ(call("archive_picture", {{"id", id}}).error(), "that capture is no longer here") << id;
  }
  EXPECT_EQ(copy_live_conversation().value().id, 77u);
  EXPECT_TRUE(shell.emitted_named("borvix://restored").empty());
  EXPECT_EQ(folders(), 1u);
  EXPECT_FALSE(call("archive_open", json::object()).has_value());  // argument error
}

TEST_F(ArchiveReopen, PicturesAsDataUrls) {
  // The explicit length of 7 keeps the zero byte, which would otherwise end the literal. Seven
  // bytes encode as two full groups and one single byte, hence the "==" at the end.
  put(kId, stored(1, ModelChoice::Fast, ImageFormat::Webp), std::string("RIFF\x00\xff\x10", 7));
  EXPECT_EQ(call("archive_picture", {{"id", kId}}).value(), "data:image/webp;base64,UklGRgD/EA==");

  // Covers each padding length, and bytes above 0x7f: fb ff bf splits into the six-bit values 62,
  // 63, 62, 63, which are "+/+/". A sign-extended char would spoil those bits.
  struct Case {
    std::string bytes, encoded;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xfb\xff\xbf", 3), "+/+/"}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.encoded) << c.bytes;
}

// A malformed id is an error, but a well-formed id without a folder succeeds, so removing the same
// record twice does no harm. The command sends no archive-changed event.
TEST_F(ArchiveReopen, RemoveDeletesOneFolderAndRefusesBadIds) {
  put(kId, stored(1));
  put(kOtherId, stored(1));
  EXPECT_EQ(call("archive_remove", {{"id", "0000001700000000-0A0B"}}).error(), "not an archive id");
  EXPECT_EQ(call("archive_remove", {{"id", "../../x"}}).error(), "not an archive id");
  EXPECT_EQ(call("archive_remove", {{"id", "0000000000000001-0001"}}).value(), json(nullptr));  // no folder
  EXPECT_EQ(call("archive_remove", {{"id", kId}}).value(), json(nullptr));
  EXPECT_FALSE(fs::exists(dir() / kId));
  EXPECT_TRUE(fs::exists(dir() / kOtherId));
  EXPECT_TRUE(shell.emitted_named("borvix://archive-changed").empty());
}

// Removing the open record clears its archive id. That alone would make the next archive store it
// as a new conversation under a fresh id, so the folder count is checked as well as the absence of
// kId.
TEST_F(ArchiveReopen, ARemovedOpenConversationStaysDeletedWhenItLeavesThePanel) {
  // Closed, or replaced by another reopened conversation: either way it is not written back.
  const std::function<void()> leave[] = {[&] { archive_live_conversation(shell); },
                                         [&] { ASSERT_TRUE(archive_open(shell, kOtherId)); }};
  for (const auto& leave_panel : leave) {
    fs::remove_all(dir());
    put(kId, stored(1));
    put(kOtherId, stored(1));
    (void)take_live_conversation();
    ASSERT_TRUE(archive_open(shell, kId));
    ASSERT_TRUE(archive_remove(kOtherId));
    EXPECT_EQ(copy_live_conversation().value().archive_id, kId);  // another record: kept
    // The removal just above deleted this record, and the second way of leaving has to open it.
    if (!fs::exists(dir() / kOtherId)) put(kOtherId, stored(1));

    ASSERT_TRUE(archive_remove(kId));
    EXPECT_EQ(copy_live_conversation().value().archive_id, std::nullopt);
    leave_panel();
    EXPECT_FALSE(fs::exists(dir() / kId));
    EXPECT_EQ(folders(), 1u) << "nothing but the other record";
  }
}

// A real picture, so the stand-in service takes the follow-up.
std::string small_png() {
  // 8 by 4 pixels at four bytes each, 128 bytes in all.
  std::vector<std::uint8_t> px(8 * 4 * 4, 0x80);
  auto png = client::encode_png(client::BgraImage{px.data(), px.size(), 8, 4});
  EXPECT_TRUE(png);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// After a removal only a follow-up that gets its answer may store the conversation again. An ask
// that fails adds nothing new, so archiving afterwards must still write no folder.
TEST_F(ArchiveReopen, ARemovedOpenConversationComesBackOnlyWithANewTurn) {
  testing::TestServer server;
  client::ClientConfig offline;
  offline.base = "http://127.0.0.1:1";  // nothing listens there
  offline.token = testing::kServerToken;
  auto unreachable = client::build_service_client(offline);
  ASSERT_TRUE(unreachable);
  const std::string picture = small_png();
  // Opens the stored record, deletes it and asks about it again once `setup` has run.
  const auto ask_after_removal = [&](const std::function<void()>& setup) {
    // Each run starts from an empty archive, so the folder count afterwards belongs to this run
    // alone. The follow-up works in the background, and wait_idle lets it finish or fail before
    // the conversation is archived.
    fs::remove_all(dir());
    put(kId, stored(1), picture);
    (void)take_live_conversation();
    ASSERT_TRUE(archive_open(shell, kId));
    ASSERT_TRUE(archive_remove(kId));
    setup();
    follow_up(shell, "and again?");
    runtime().wait_idle();
    archive_live_conversation(shell);
  };

  // Three ways for the ask to fail: no client at all, a client that cannot connect, and a service
  // that answers with an error. The error reply is limited to one request because the successful
  // ask below uses the same server.
  const std::pair<const char*, std::function<void()>> failing[] = {
      {"signed out", [] { clear_service_client(); }},
      {"offline", [&] { install_service_client(*unreachable); }},
      {"refused",
       [&] {
         install_service_client(server.client());
         server.respond({{"path", "/v1/explain"},
                         {"status", 402},
                         {"body", R"({"code":"out_of_credits","message":"You're out of credits.","upgrade":true})"},
                         {"times", 1}});
       }},
  };
  for (const auto& [name, setup] : failing) {
    ask_after_removal(setup);
    EXPECT_EQ(folders(), 0u) << name << ": the deleted conversation came back";
  }

  ask_after_removal([&] { install_service_client(server.client()); });
  // The installed client is shared by the process, so it is taken out before the server it talks
  // to is destroyed at the end of the test.
  clear_service_client();
  ASSERT_EQ(folders(), 1u);
  for (const auto& e : fs::directory_iterator(dir())) {
    // The conversation returns under a new id. It holds the stored turn as well as the new one, so
    // the removal cost it none of its content.
    EXPECT_NE(e.path().filename(), kId);
    auto turns = read_archived_thread(e.path()).value().turns;
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0], stored(1).turns[0]);
    EXPECT_EQ(turns[1].question, "and again?");
  }
}

// The turn count does grow here, from one to two, yet the question was put before the removal. So
// a longer conversation is not enough to store it again: the ask itself must come after the
// deletion.
TEST_F(ArchiveReopen, AnAnswerAskedForBeforeTheRemovalDoesNotBringTheRecordBack) {
  put(kId, stored(1));
  set_live(streaming(kId));
  ASSERT_TRUE(archive_remove(kId));
  finish_ask(shell, 77);  // the answer that was arriving lands
  EXPECT_EQ(copy_live_conversation().value().turns.size(), 2u);
  archive_live_conversation(shell);
  EXPECT_EQ(folders(), 0u);
}

TEST_F(ArchiveReopen, ARecordDeletedWhileItIsBeingOpenedStaysDeleted) {
  // A large picture keeps the open reading while the deletion runs: it
  // starts the moment the kernel reports the picture opened.
  put(kId, stored(1), std::string(std::size_t{64} << 20, 'p'));
  // The watch is added after put(), whose own opening of the file would trigger it, and before the
  // thread starts, so the reader's open cannot be missed.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dir() / kId / "capture.png").c_str(), IN_OPEN), 0);

  std::optional<Result<void, ArchiveOpenError>> opened;
  // From here to the join only EXPECT is used. A failed ASSERT would return while the thread is
  // still joinable, and its destructor would end the process. The result is read only after the
  // join.
  std::thread opening([&] { opened = archive_open(shell, kId); });
  pollfd ready{watch, POLLIN, 0};
  const bool seen = ::poll(&ready, 1, 10000) == 1;
  EXPECT_TRUE(seen) << "the open never read the picture";
  if (seen) {
    EXPECT_TRUE(archive_remove(kId));
  }
  opening.join();
  ::close(watch);

  ASSERT_TRUE(opened.has_value());
  // Either outcome is allowed: the open may fail, or succeed with the conversation already cut off
  // from its record. What must not happen is a live conversation that still names the deleted
  // folder.
  if (*opened) {
    EXPECT_EQ(copy_live_conversation().value().archive_id, std::nullopt) << "opened as a deleted record";
  }
  archive_live_conversation(shell);
  EXPECT_FALSE(fs::exists(dir() / kId)) << "the deleted record came back";
}

// Clearing takes the archive folder itself, including entries that are not conversations, and
// succeeds again when there is nothing left. The open conversation then counts as removed, so
// archiving it leaves the list empty.
TEST_F(ArchiveReopen, ClearDeletesEverythingAndForgetsTheOpenId) {
  put(kId, stored(1));
  fs::create_directories(dir() / "not-a-conversation");
  ASSERT_TRUE(archive_open(shell, kId));
  EXPECT_EQ(call("archive_clear").value(), json(nullptr));
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_EQ(copy_live_conversation().value().archive_id, std::nullopt);
  EXPECT_EQ(call("archive_clear").value(), json(nullptr));  // already empty
  archive_live_conversation(shell);
  EXPECT_EQ(call("archive_list", {{"query", nullptr}}).value(), json::array());
}

TEST_F(ArchiveReopen, AConversationClosedWhileItsRecordIsDeletedIsNotWrittenBack) {
  // The panel closes first; its background write runs after the deletion.
  const std::function<Result<void, ArchiveDeleteError>()> deletions[] = {[] { return archive_remove(kId); },
                                                                         [] { return archive_clear(); }};
  for (const auto& delete_record : deletions) {
    put(kId, stored(1));
    ASSERT_TRUE(archive_open(shell, kId));
    // The conversation leaves the live slot with its archive id still set, so the deletion cannot
    // clear that id there. The later write must find out by other means that the record was
    // deleted, and return nullopt.
    auto closed = take_live_conversation();
    ASSERT_TRUE(delete_record());
    EXPECT_EQ(archive_conversation(shell, std::move(closed)), std::nullopt);
    EXPECT_FALSE(fs::exists(dir() / kId));
  }
  // Put back by hand and reopened, the record is kept up to date again.
  put(kId, stored(1));
  // Opening the record again has to lift that block on its id, or the conversation would silently
  // stop being saved.
  ASSERT_TRUE(archive_open(shell, kId));
  archive_live_conversation(shell);
  EXPECT_GT(read_archived_thread(dir() / kId).value().updated_ms, stored(1).updated_ms);
}

// Exits 0 when `op` fails with the system's "permission denied" text. Runs
// unprivileged (as nobody when the tests run as root) so the read-only
// archive folder really refuses the deletion; the folders are made nobody's
// first, since another user's data folder is not used at all.
// The open conversation must come out of a failed deletion as it went in.
template <class Op>
[[noreturn]] void expect_denied_then_exit(Op op) {
  // The group is changed before the user, because after setuid the process no longer has the right
  // to change its group. Exit code 3 means this preparation failed, so it is not mistaken for a
  // result of the operation.
  if (::geteuid() == 0) {
    const auto data = data_dir();
    if (!data || ::chown(data->c_str(), 65534, 65534) != 0 || ::chown((*data / "archive").c_str(), 65534, 65534) != 0 ||
        ::setgid(65534) != 0 || ::setuid(65534) != 0)
      std::_Exit(3);
  }
  auto r = op();
  if (r) std::_Exit(1);
  // Exit code 1 means the deletion went through, 4 that the live conversation lost its id or was
  // marked as removed, and 2 that the error text was a different one.
  auto open = copy_live_conversation();
  if (!open || open->archive_id != kId || open->record_removed) std::_Exit(4);
  std::_Exit(message(r.error()) == std::make_error_code(std::errc::permission_denied).message() ? 0 : 2);
}

TEST_F(ArchiveReopen, DeletionFailuresAreTheSystemsTextAndChangeNothing) {
  // In this style the child starts the test program anew instead of continuing from a bare fork,
  // which matters in a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  put(kId, stored(1));
  set_live(streaming(kId));
  // Without write permission on the archive folder its entries cannot be unlinked, while reading
  // and listing still work, so the failure comes from the deletion itself.
  fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EXIT(expect_denied_then_exit([] { return archive_remove(kId); }), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expect_denied_then_exit([] { return archive_clear(); }), ::testing::ExitedWithCode(0), "");
  // Write access is given back so that the folder can be emptied again once the test is over.
  fs::permissions(dir(), fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(dir() / kId / "thread.json"));
}

}  // namespace
}  // namespace borvix::app
