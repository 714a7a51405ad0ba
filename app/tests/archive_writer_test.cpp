/*
 * Checks how conversations become folders on disk: whether one is stored at all, what the record
 * and picture contain, which file modes they get, and which old records are pruned to stay within
 * 200. Most tests call archive_conversation_at with a fixed time and then read the folder back.
 * The later ones go through closing and exit, where the write runs in the background and is
 * counted in pending_archive_writes, and a last pair kills a writing process to show that a record
 * is replaced whole or not at all. The live conversation and the log sink are shared by the
 * process, so the fixture resets both around each test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/archive/archive_format.hpp"
#include "app/archive/archive_writer.hpp"
#include "app/ask/conversation.hpp"
#include "app/core/exit_path.hpp"
#include "app/core/pending_archives.hpp"
#include "ask_test_env.hpp"
#include "file_modes.hpp"
#include "borvix/common/log.hpp"
#include "borvix/shell/fake_shell.hpp"

// Declared outside the namespaces so that it names the C library's variable. posix_spawn takes the
// child's environment from it.
extern char** environ;

namespace borvix::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using borvix::testing::mode_of;
using borvix::testing::ScopedUmask;
using testing::TempHome;

// A global, because the log sink is a plain function with nowhere to keep state of its own.
std::vector<std::string> g_log;
void capture_log(std::string_view line) { g_log.emplace_back(line); }

// Has no finished turns, only a pending question and answer, so the one turn in its record comes
// from the pending part. With a blank answer it adds no turn. The picture is nine bytes long,
// which is the size the record reports.
LiveConversation conversation(std::string answer, std::uint64_t created_ms = 1700000000000) {
  LiveConversation c;
  c.capture.picture = "PICTURE-1";
  c.capture.content = AskContent{640, 360, ImageFormat::Png};
  c.capture.model = ModelChoice::Best;
  c.pending_question = "what is it?";
  c.answer = std::move(answer);
  c.pending_signature = "sig";
  c.thread_id = "thr-9";
  c.created_ms = created_ms;
  c.id = 1;
  return c;
}

// Returns how many change events were sent so far, and checks on the way that each went to the
// settings window without a payload.
std::size_t changed_events(shell::FakeShell& shell) {
  auto events = shell.emitted_named("borvix://archive-changed");
  for (const auto& e : events) {
    EXPECT_EQ(e.target, "settings");
    EXPECT_TRUE(e.payload.is_null());
  }
  return events.size();
}

// Writes a record without the archive writer: no picture, no pruning, and modes left to the umask.
// The tests use it to lay out an archive as it might be found on disk.
void put_record(const fs::path& dir, const std::string& id, std::uint64_t updated_ms, std::uint32_t version = 1) {
  Thread t;
  t.updated_ms = updated_ms;
  t.turns = {Turn{std::nullopt, "a", std::nullopt}};
  fs::create_directories(dir / id);
  std::string text = serialize_thread(t);
  // The 12 characters replaced are exactly "version": 1 with its quotes and space. If the
  // serialized spacing changed, find would return npos and replace would throw, so the helper
  // cannot quietly write the wrong version.
  if (version != 1) text.replace(text.find("\"version\": 1"), 12, "\"version\": " + std::to_string(version));
  std::ofstream(dir / id / "thread.json") << text;
}

// Pads the number to 16 digits, so ids sort as text in the same order as their numbers: 5 gives
// 0000000000000005-0000.
std::string numbered_id(int n, const char* suffix = "0000") {
  return fmt::format("{:016}-{}", n, suffix);
}

class ArchiveWriter : public ::testing::Test {
 protected:
  // The sink is set before each test and taken out in TearDown, so lines logged in between land in
  // g_log and can be checked, or shown to be absent.
  void SetUp() override {
    shell.add_window("settings");
    g_log.clear();
    set_log_sink(capture_log);
    (void)take_live_conversation();
  }
  void TearDown() override {
    set_log_sink(nullptr);
    (void)take_live_conversation();
  }
  TempHome home;
  shell::FakeShell shell;
};

TEST_F(ArchiveWriter, WritesRecordAndPictureThenRewritesInPlace) {
  auto id = archive_conversation_at(shell, conversation("It is a cat."), 1700000001000);
  ASSERT_TRUE(id);
  EXPECT_TRUE(is_archive_id(*id));
  // The first part of the id is the creation time padded to 16 digits, 1700000000000 here, and not
  // the time of the write, which is a second later.
  EXPECT_EQ(id->substr(0, 16), "0001700000000000");
  fs::path folder = home.archive() / *id;
  EXPECT_EQ(read_file(folder / "capture.png"), "PICTURE-1");
  auto t = read_archived_thread(folder);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->created_ms, 1700000000000u);
  EXPECT_EQ(t->updated_ms, 1700000001000u);
  EXPECT_EQ(t->tier, ModelChoice::Best);
  EXPECT_EQ(t->bytes, 9u);
  EXPECT_EQ(t->signed_as, "thr-9");
  ASSERT_EQ(t->turns.size(), 1u);
  // The pending question, answer and signature were joined into one finished turn.
  EXPECT_EQ(t->turns[0], (Turn{"what is it?", "It is a cat.", "sig"}));
  EXPECT_EQ(changed_events(shell), 1u);

  // Written again with its id: same folder, later time, the first picture kept.
  auto again = conversation("");
  // The earlier turn is carried over and the new answer is empty, so the rewrite has nothing to
  // add but its time.
  again.turns = t->turns;
  again.archive_id = id;
  again.capture.picture = "PICTURE-2";
  EXPECT_EQ(archive_conversation_at(shell, again, 1700000002000), id);
  EXPECT_EQ(read_file(folder / "capture.png"), "PICTURE-1");
  EXPECT_EQ(read_archived_thread(folder)->updated_ms, 1700000002000u);
  EXPECT_EQ(read_archived_thread(folder)->created_ms, 1700000000000u);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.archive()), fs::directory_iterator()), 1);

  // A picture deleted by hand is written again; nothing else is left behind.
  fs::remove(folder / "capture.png");
  EXPECT_EQ(archive_conversation_at(shell, again, 1700000003000), id);
  EXPECT_EQ(read_file(folder / "capture.png"), "PICTURE-2");
  // Comparing the whole set of names also catches temporary files that a write failed to clean up.
  std::set<std::string> files;
  for (auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"capture.png", "thread.json"}));
}

// The blank answer, the setting and the stored id are weighed in turn. None of these refusals is
// an error, so the log must still be empty at the end.
TEST_F(ArchiveWriter, DecidesWhetherToStore) {
  // Nothing to store: no conversation, or only a blank answer.
  EXPECT_FALSE(archive_conversation_at(shell, std::nullopt, 5));
  EXPECT_FALSE(archive_conversation_at(shell, conversation(" \n\t "), 5));

  // Archiving off: a new conversation is dropped ...
  home.write_setting("archive", "Off\n");
  EXPECT_FALSE(archive_conversation_at(shell, conversation("answer"), 5));
  // The archive folder may be missing or present but empty; both mean that nothing was stored.
  EXPECT_FALSE(fs::exists(home.archive()) && !fs::is_empty(home.archive()));
  EXPECT_EQ(changed_events(shell), 0u);

  // ... but one that was archived before is kept up to date.
  auto reopened = conversation("more");
  // No folder exists for this id yet. A valid id is enough to pass the setting and have the folder
  // made, since it marks a conversation that was archived before.
  reopened.archive_id = "0001600000000000-beef";
  EXPECT_EQ(archive_conversation_at(shell, reopened, 77), "0001600000000000-beef");
  EXPECT_EQ(read_archived_thread(home.archive() / "0001600000000000-beef")->updated_ms, 77u);
  EXPECT_EQ(changed_events(shell), 1u);

  // An archive id of the wrong form is replaced by a new one.
  home.write_setting("archive", "on");
  auto odd = conversation("x");
  // Used as a folder name, this would lead out of the archive. The conversation is still stored,
  // but under a fresh id.
  odd.archive_id = "../../escape";
  auto id = archive_conversation_at(shell, odd, 78);
  ASSERT_TRUE(id);
  EXPECT_TRUE(is_archive_id(*id));
  EXPECT_TRUE(g_log.empty());
}

// 198 records and the tied pair make 200 readable ones, and the new write makes 201, so exactly
// one has to go. Folders that hold no readable record are removed besides, and do not count
// towards the limit.
TEST_F(ArchiveWriter, PrunesToTheLimitOldestFirst) {
  fs::create_directories(home.archive());
  const fs::path dir = home.archive();
  for (int i = 0; i < 198; ++i) put_record(dir, numbered_id(1000 + i), 1000 + i);
  put_record(dir, numbered_id(5, "0001"), 50);  // a tie at the cut:
  put_record(dir, numbered_id(5, "0002"), 50);  // the smaller id goes
  fs::create_directories(dir / numbered_id(7, "dead"));
  std::ofstream(dir / numbered_id(7, "dead") / "thread.json") << "{not json";
  fs::create_directories(dir / numbered_id(8, "0000"));  // a picture but no record
  std::ofstream(dir / numbered_id(8, "0000") / "capture.png") << "x";
  // It has the oldest time of all, yet it stays and is not counted: a record in a format this
  // version cannot read is not treated as damaged.
  put_record(dir, numbered_id(9, "0000"), 1, 2);  // a newer version's record
  // Its name is not an archive id, so pruning leaves it alone.
  fs::create_directories(dir / "notes");

  auto id = archive_conversation_at(shell, conversation("new"), 999999);
  ASSERT_TRUE(id);
  EXPECT_TRUE(fs::exists(dir / *id));
  EXPECT_FALSE(fs::exists(dir / numbered_id(5, "0001")));
  EXPECT_TRUE(fs::exists(dir / numbered_id(5, "0002")));
  EXPECT_FALSE(fs::exists(dir / numbered_id(7, "dead")));
  EXPECT_FALSE(fs::exists(dir / numbered_id(8, "0000")));
  EXPECT_TRUE(fs::exists(dir / numbered_id(9, "0000")));
  EXPECT_TRUE(fs::exists(dir / "notes"));
  // 198 numbered records, the surviving one of the tie and the new one make 200. The newer
  // version's record and the notes folder do not read as threads.
  int readable = 0;
  for (auto& e : fs::directory_iterator(dir)) readable += read_archived_thread(e.path()) ? 1 : 0;
  EXPECT_EQ(readable, 200);
}

// The limit is passed by one, 1 + 199 + 1 = 201, and the oldest record belongs to the live
// conversation. Deleting it would pull the folder from under an open chat, so the next oldest goes
// and 200 remain.
TEST_F(ArchiveWriter, PruningSparesTheOpenConversation) {
  const fs::path dir = home.archive();
  fs::create_directories(dir);
  const std::string oldest = numbered_id(1, "aaaa");
  put_record(dir, oldest, 1);
  for (int i = 0; i < 199; ++i) put_record(dir, numbered_id(100 + i), 100 + i);
  auto open = conversation("");
  open.archive_id = oldest;
  open.id = 42;
  // Pruning learns which record is open from the archive id in the live slot, so the slot has to
  // be filled before the write.
  with_live_conversation([&](std::optional<LiveConversation>& c) { c = open; });

  ASSERT_TRUE(archive_conversation_at(shell, conversation("new"), 999999));
  EXPECT_TRUE(fs::exists(dir / oldest));
  EXPECT_FALSE(fs::exists(dir / numbered_id(100)));  // the oldest of the others
  EXPECT_TRUE(fs::exists(dir / numbered_id(101)));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 200);
}

TEST_F(ArchiveWriter, CapturesAndAnswersAreTheUsersAloneWhateverTheUmask) {
  // Under this umask plain creation would give folders 0755 and files 0644, so the stricter modes
  // below can only come from the writer setting them itself.
  const ScopedUmask open(022);
  auto id = archive_conversation_at(shell, conversation("It is a cat."), 1700000001000);
  ASSERT_TRUE(id);
  const fs::path folder = home.archive() / *id;
  // The data folder above the archive is checked too, as it is created by the same write.
  for (const fs::path& dir : {home.archive().parent_path(), home.archive(), folder})
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  for (const char* file : {"thread.json", "capture.png"}) EXPECT_EQ(mode_of(folder / file), 0600u) << file;

  // A folder and picture an earlier version left open are closed by the next write.
  fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
  fs::permissions(folder / "capture.png", fs::perms(0644), fs::perm_options::replace);
  auto again = conversation("more");
  again.archive_id = id;
  ASSERT_EQ(archive_conversation_at(shell, again, 1700000002000), id);
  EXPECT_EQ(mode_of(folder), 0700u);
  // The picture already exists and is not written again, so its mode has to be corrected
  // separately from its contents.
  for (const char* file : {"thread.json", "capture.png"}) EXPECT_EQ(mode_of(folder / file), 0600u) << file;
}

TEST_F(ArchiveWriter, AnArchiveLeftOpenIsClosed) {
  const ScopedUmask open(022);
  const fs::path data = home.archive().parent_path();
  const fs::path elsewhere = home.root() / "elsewhere.txt";
  // At start, and by the first use of the archive when that comes first.
  const std::function<void()> entries[] = {[] { tighten_stored_data(); }, [] { (void)archive_dir(); }};
  for (const auto& enter : entries) {
    // As an earlier version left it: folders 0755, files 0644.
    fs::remove_all(data);
    put_record(home.archive(), numbered_id(1), 1);
    std::ofstream(home.archive() / numbered_id(1) / "capture.png") << "x";
    fs::create_directories(home.archive() / "notes");
    std::ofstream(elsewhere) << "not ours to change";
    // Changing the mode through a link would alter the file it points to, outside the archive. The
    // target must keep its 0644.
    fs::create_symlink(elsewhere, home.archive() / numbered_id(1) / "link");
    std::ofstream(data / "borvix-account.json") << "{}";
    // Confirms the starting point. If the files were already 0600, the checks after enter() would
    // prove nothing.
    ASSERT_EQ(mode_of(home.archive() / numbered_id(1) / "thread.json"), 0644u);

    enter();
    for (const fs::path& dir : {data, home.archive(), home.archive() / numbered_id(1), home.archive() / "notes"})
      EXPECT_EQ(mode_of(dir), 0700u) << dir;
    for (const char* file : {"thread.json", "capture.png"})
      EXPECT_EQ(mode_of(home.archive() / numbered_id(1) / file), 0600u) << file;
    EXPECT_EQ(mode_of(elsewhere), 0644u) << "a link is not followed";
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(g_log.empty()) << g_log.front();
  }
  // Nothing is created at start.
  fs::remove_all(data);
  tighten_stored_data();
  EXPECT_FALSE(fs::exists(data));
}

// Newest first, and among equal times the larger id first: the two 9s give a-3, a-0 and the two 5s
// give a-2, a-1. Pruning removes from the far end of this order, which is why the smaller id of a
// tie is the one to go.
TEST_F(ArchiveWriter, SortOrder) {
  EXPECT_EQ(sort_archive_ids({{"a-1", 5}, {"a-3", 9}, {"a-2", 5}, {"a-0", 9}}),
            (std::vector<std::string>{"a-3", "a-0", "a-2", "a-1"}));
}

// A plain file in the folder's place makes it impossible to create. The conversation is given up
// with one log line, and no change event is sent because nothing changed.
TEST_F(ArchiveWriter, NoArchiveDirectoryIsLogged) {
  fs::create_directories(home.archive().parent_path());
  std::ofstream(home.archive()) << "a file where the folder goes";
  EXPECT_FALSE(archive_conversation_at(shell, conversation("answer"), 5));
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "could not archive that conversation: no archive directory");
  EXPECT_EQ(changed_events(shell), 0u);
}

TEST_F(ArchiveWriter, ClosingArchivesInTheBackgroundAndExitWaits) {
  auto& pending = pending_archive_writes();
  close_live_conversation(shell);  // nothing open: nothing counted
  EXPECT_EQ(pending.count(), 0u);

  auto c = conversation("kept");
  c.id = 7;
  with_live_conversation([&](std::optional<LiveConversation>& slot) { slot = c; });
  close_live_conversation(shell);
  EXPECT_FALSE(copy_live_conversation());
  // The write may still be running when close returns. The folder is only looked at once the
  // pending count has dropped to zero.
  EXPECT_TRUE(pending.wait_until_idle(kExitArchiveWaitLimit));
  EXPECT_EQ(pending.count(), 0u);
  ASSERT_TRUE(fs::exists(home.archive()));
  EXPECT_EQ(std::distance(fs::directory_iterator(home.archive()), fs::directory_iterator()), 1);

  // Taken out and archived at once.
  with_live_conversation([&](std::optional<LiveConversation>& slot) { slot = conversation("second", 1800000000000); });
  // Unlike closing, this writes before it returns, so the second folder can be counted without
  // waiting.
  archive_live_conversation(shell);
  EXPECT_FALSE(copy_live_conversation());
  EXPECT_EQ(std::distance(fs::directory_iterator(home.archive()), fs::directory_iterator()), 2);
}

// Each reading is a minute after the last, so an exit's wait for pending
// writes gives up at its first look instead of holding the test.
class LeapingClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::time_point{} + std::chrono::minutes(readings_.fetch_add(1));
  }
  std::chrono::system_clock::time_point wall() const override { return {}; }

 private:
  // Mutable because now() is const, and atomic because the clock may be read from a thread other
  // than the one that made it.
  mutable std::atomic<int> readings_{0};
};

TEST_F(ArchiveWriter, AnExitDuringACloseStillArchivesTheConversation) {
  auto& pending = pending_archive_writes();
  const auto records = [&] {
    // Until the first write there may be no archive folder, and directory_iterator would throw on
    // a missing one.
    if (!fs::exists(home.archive())) return std::ptrdiff_t{0};
    return std::distance(fs::directory_iterator(home.archive()), fs::directory_iterator());
  };
  auto c = conversation("kept");
  c.id = 7;
  with_live_conversation([&](std::optional<LiveConversation>& slot) { slot = c; });

  // While the close is held in its gap, an exit (quit, a signal, a lost
  // display) runs to its end on another thread, as sign-out's close and a
  // quit can meet.
  std::ptrdiff_t records_when_exit_ended = -1;
  LeapingClock clock;
  // The hook runs inside close_live_conversation and joins the exit thread, so the close cannot
  // move on until the exit is complete. The records are counted on that thread, before the close
  // gets a chance to write anything itself.
  set_close_gap_hook([&] {
    std::thread exit([&] {
      run_exit_work(shell, kExitArchiveWaitLimit, clock);
      records_when_exit_ended = records();
    });
    exit.join();
  });
  // The hook refers to locals of this test. Declared after them, this object is destroyed first
  // and removes the hook while they still exist, also when an assertion returns early.
  struct Unhook {
    ~Unhook() { set_close_gap_hook({}); }
  } unhook;
  close_live_conversation(shell);

  // The exit cannot rely on the held-up close, so it has to see the conversation and write it. The
  // later check for a single record shows that the close did not store it a second time.
  EXPECT_EQ(records_when_exit_ended, 1) << "the process would end with the conversation unwritten";
  EXPECT_TRUE(pending.wait_until_idle(kExitArchiveWaitLimit));
  EXPECT_EQ(pending.count(), 0u);
  EXPECT_EQ(records(), 1) << "written once";
  EXPECT_FALSE(copy_live_conversation());
}

// The child side of the kill test, run only by it: rewrites one record for ever.
TEST(ArchiveWriterChild, DISABLED_RewriteForever) {
  const char* dir = std::getenv("BORVIX_ARCHIVE_CHILD");
  ASSERT_NE(dir, nullptr);
  shell::FakeShell shell;
  auto c = conversation(std::string(4 << 20, 'a'));
  c.archive_id = "0001700000000000-0c0c";
  for (std::uint64_t n = 1;; ++n) {
    auto copy = c;
    // Odd rounds write 4 MiB and even rounds 3 MiB, each with the next letter, so neighbouring
    // versions differ in length and content. Round 1 is 4 MiB of 'b'. Writes this large give the
    // kill a good chance of landing inside one.
    copy.answer = std::string((n % 2 ? 4 : 3) << 20, static_cast<char>('a' + n % 26));
    (void)archive_conversation_at(shell, std::move(copy), n);
    // Written only after the archive call returns, so a value of n means that n whole records have
    // been stored.
    std::ofstream(fs::path(dir) / "progress") << n;
  }
}

TEST_F(ArchiveWriter, KilledWriteLeavesPreviousRecordWhole) {
  // The child is this same test program, started with a filter that selects only the rewriting
  // test.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  ::setenv("BORVIX_ARCHIVE_CHILD", home.root().c_str(), 1);
  const fs::path record = home.archive() / "0001700000000000-0c0c" / "thread.json";
  for (int round = 0; round < 4; ++round) {
    std::string filter = "--gtest_filter=ArchiveWriterChild.DISABLED_RewriteForever";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
    // A number left by the previous round would end the wait below before the new child had
    // written anything.
    fs::remove(home.root() / "progress");
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    // Ended however this round ends, so a failed round leaves no writer behind.
    struct EndChild {
      pid_t pid;
      ~EndChild() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } end_child{pid};
    // Let it write a few records, then kill it at an arbitrary point of a write.
    // The bound only catches a child that makes no progress at all; a
    // sanitised build writes these large records many times slower.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The child rewrites "progress" in place, so a read may see it empty.
    auto progress = [&]() -> unsigned long long {
      std::string text = read_file(home.root() / "progress");
      // Guards stoull, which throws on empty text. Anything other than digits counts as no
      // progress yet, and the loop simply reads again.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
      return std::stoull(text);
    };
    while (progress() < static_cast<unsigned long long>(2 + round)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Together with the rising progress target this moves the kill around: 1, 4, 7 and 10 ms after
    // at least 2, 3, 4 and 5 finished records.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * round + 1));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been reaped and its pid may be given to another process, so the destructor
    // must not signal it again.
    end_child.pid = -1;
    // A record cut short would not parse, and a mix of two versions would have neither of the two
    // lengths. One of the exact sizes therefore means a complete write.
    auto t = read_archived_thread(record.parent_path());
    ASSERT_TRUE(t) << "round " << round;
    ASSERT_EQ(t->turns.size(), 1u);
    EXPECT_TRUE(t->turns[0].answer.size() == (3u << 20) || t->turns[0].answer.size() == (4u << 20));
  }
  ::unsetenv("BORVIX_ARCHIVE_CHILD");
  // The next write clears what the killed ones left behind.
  shell::FakeShell other;
  auto c = conversation("final");
  c.archive_id = "0001700000000000-0c0c";
  ASSERT_TRUE(archive_conversation_at(other, c, 1));
  std::set<std::string> files;
  for (auto& e : fs::directory_iterator(record.parent_path())) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"capture.png", "thread.json"}));
}

}  // namespace
}  // namespace borvix::app
