/*
 * Stores a finished conversation as a folder holding its picture and `thread.json`, then trims the
 * archive. archive_conversation_at decides first whether there is anything to store, reads the
 * open conversation's id, and only then takes archive_lock() for the write, the pruning and the
 * notification. write_record and prune_archive do not lock for themselves, so their caller has to
 * hold that lock. The `updated_ms` written here is what later decides which records are pruned.
 */
#include "app/archive/archive_writer.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/archive/archive_format.hpp"
#include "app/archive/archive_remove.hpp"
#include "app/ask/panel_events.hpp"
#include "app/core/settings_store.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/numeric.hpp"

namespace borvix::app {

namespace fs = std::filesystem;

// The mutex is built on the first call. It is not recursive, so code holding it must not call
// archive_conversation_at, which locks it again.
std::mutex& archive_lock() {
  static std::mutex lock;
  return lock;
}

void notify_archive_changed(shell::AppHandle& app) {
  emit_to_window(app, "settings", "borvix://archive-changed", nullptr);
}

std::vector<std::string> sort_archive_ids(std::vector<std::pair<std::string, std::uint64_t>> entries) {
  // For example ("a", 5), ("b", 7), ("c", 5) comes out as b, c, a.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first > b.first;
  });
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (auto& e : entries) ids.push_back(std::move(e.first));
  return ids;
}

void prune_archive(const fs::path& dir, const std::optional<std::string>& protected_id, std::size_t limit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<std::pair<std::string, std::uint64_t>> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing cut short can only delete less: a record's place among some of the candidates is
    // never later than its place among all of them.
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_archive_id(name)) continue;
    auto thread = read_thread_file(it->path());
    if (thread) {
      candidates.emplace_back(name, thread->updated_ms);
      continue;
    }
    // Only records that cannot be read go: a newer version's record, or one
    // the file system would not hand over this time, stays.
    if (thread.error() == ThreadReadError::Missing || thread.error() == ThreadReadError::Malformed) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
  }
  auto ordered = sort_archive_ids(std::move(candidates));
  // The protected record uses one of the places. With a limit of 200 and the protected id in the
  // list, 199 others stay and deletion starts at index 199; if it is not in the list, all 200
  // places go to the others. The test for `keep > 0` stops a limit of 0 from wrapping round to a
  // huge count.
  std::size_t keep = limit;
  if (protected_id) {
    auto before = ordered.size();
    std::erase(ordered, *protected_id);
    if (ordered.size() != before && keep > 0) keep -= 1;
  }
  for (std::size_t i = keep; i < ordered.size(); ++i) {
    std::error_code rm;
    fs::remove_all(dir / ordered[i], rm);
  }
}

namespace {

Thread thread_of(const LiveConversation& c, std::uint64_t now_ms) {
  // Only committed turns are stored, so commit_pending_turn has to run before this.
  Thread t;
  t.created_ms = c.created_ms;
  t.updated_ms = now_ms;
  t.tier = c.capture.model;
  t.format = c.capture.content.format;
  t.width = c.capture.content.width;
  t.height = c.capture.content.height;
  t.bytes = c.capture.picture.size();
  t.turns = c.turns;
  t.signed_as = c.thread_id;
  return t;
}

// Temporary files a killed write left behind.
void remove_stale_temporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().find(".tmp-") != std::string::npos) {
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
}

TextResult<std::string> write_record(const LiveConversation& c, std::uint64_t now_ms) {
  auto dir = archive_dir();
  if (!dir) return fail("no archive directory");
  // A conversation archived before goes back into its own folder, so continuing it updates the
  // record instead of adding a second one.
  std::string id = c.archive_id && is_archive_id(*c.archive_id) ? *c.archive_id : new_archive_id(c.created_ms);
  fs::path folder = *dir / id;
  if (auto made = make_private_dir(folder); !made) return fail(made.error().message());
  // With archive_lock() held by the caller, no other call of write_record can be halfway through a
  // temporary file here.
  remove_stale_temporaries(folder);

  fs::path picture = folder / std::string(picture_file_name(c.capture.content.format));
  std::error_code exists_ec;
  // The picture is written once and later writes replace only `thread.json`. When the check itself
  // fails, `exists` answers false and the picture is written again.
  if (!fs::exists(picture, exists_ec)) {
    auto written = write_file_atomically(picture, c.capture.picture, kPrivateFileMode);
    if (!written) return fail(written.error());
  } else {
    (void)tighten_to_owner(picture);  // kept from an earlier write, perhaps by an earlier version
  }
  auto record = write_file_atomically(folder / "thread.json", serialize_thread(thread_of(c, now_ms)), kPrivateFileMode);
  if (!record) return fail(record.error());
  return id;
}

}  // namespace

std::optional<std::string> archive_conversation(shell::AppHandle& app, std::optional<LiveConversation> conversation) {
  return archive_conversation_at(app, std::move(conversation), unix_millis_now());
}

std::optional<std::string> archive_conversation_at(shell::AppHandle& app, std::optional<LiveConversation> conversation,
                                                   std::uint64_t now_ms) {
  if (!conversation) return std::nullopt;
  bool archiving_on = read_switch("archive");
  // This comes before the checks below because it can change their outcome: a first answer still
  // pending becomes a turn, and a turn asked after a deletion clears `record_removed`.
  commit_pending_turn(*conversation);
  // A conversation that already has a record is kept up to date even when archiving has since been
  // switched off.
  if (conversation->turns.empty() || !(archiving_on || conversation->archive_id)) return std::nullopt;
  if (conversation->record_removed) return std::nullopt;  // the user deleted it while it was open

  // The open conversation's folder is spared by pruning. LIVE_CONVERSATION is
  // released before ARCHIVE_LOCK is taken.
  std::optional<std::string> protected_id = with_live_conversation(
      [](std::optional<LiveConversation>& c) { return c ? c->archive_id : std::nullopt; });

  std::lock_guard lock(archive_lock());
  // Its record was deleted after it left the panel: it stays deleted.
  if (conversation->archive_id && archive_id_removed(*conversation->archive_id)) return std::nullopt;
  auto written = write_record(*conversation, now_ms);
  if (!written) {
    logf("could not archive that conversation: {}", written.error());
    return std::nullopt;
  }
  if (!conversation->archive_id) archive_id_in_use(*written);
  if (auto dir = archive_dir()) prune_archive(*dir, protected_id);
  notify_archive_changed(app);
  return *written;
}

}  // namespace borvix::app
