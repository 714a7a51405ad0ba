/*
 * Deletes archive folders and remembers, for as long as the process runs, which ids went, so that
 * a late write can be told apart from a new record. Both deletions take the archive lock, remove
 * the files, note the ids and release the lock before the open conversation is made to forget its
 * id. The set of ids has its own mutex, taken inside the archive lock and not the other way round.
 */
#include "app/archive/archive_remove.hpp"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "app/archive/archive_format.hpp"
#include "app/archive/archive_writer.hpp"
#include "app/ask/conversation.hpp"

namespace borvix::app {

namespace fs = std::filesystem;

std::string message(const ArchiveDeleteError& e) {
  switch (e.problem) {
    case ArchiveDeleteProblem::NotAnId:
      return "not an archive id";
    case ArchiveDeleteProblem::NoDirectory:
      return "no archive directory";
    case ArchiveDeleteProblem::FileSystem:
      return e.detail;
  }
  return e.detail;
}

namespace {

Result<void, ArchiveDeleteError> delete_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  // A path that is already gone counts as success, so deleting twice gives the same answer.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::FileSystem, ec.message()});
  }
  return {};
}

// The ids of the records deleted in this run. Its own lock, taken last and
// held only to look up or change the set.
struct RemovedIds {
  std::mutex mutex;
  // std::less<> lets a string_view be looked up without building a string first.
  std::set<std::string, std::less<>> ids;
};
RemovedIds& removed_ids() {
  static RemovedIds removed;
  return removed;
}

void note_removed(std::vector<std::string> ids) {
  auto& removed = removed_ids();
  std::lock_guard lock(removed.mutex);
  for (auto& id : ids) removed.ids.insert(std::move(id));
}

std::vector<std::string> archived_ids(const fs::path& dir) {
  std::vector<std::string> ids;
  std::error_code ec;
  // A folder that cannot be opened gives no ids, and an error partway keeps those read so far.
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_archive_id(name)) ids.push_back(std::move(name));
  }
  return ids;
}

}  // namespace

bool archive_id_removed(std::string_view id) {
  auto& removed = removed_ids();
  std::lock_guard lock(removed.mutex);
  return removed.ids.find(id) != removed.ids.end();
}

void archive_id_in_use(std::string_view id) {
  auto& removed = removed_ids();
  std::lock_guard lock(removed.mutex);
  if (auto it = removed.ids.find(id); it != removed.ids.end()) removed.ids.erase(it);
}

bool archive_record_reopened(std::string_view id) {
  std::lock_guard lock(archive_lock());
  auto dir = archive_dir();
  std::error_code ec;
  // An error during the check counts as absent, and an id marked as removed then stays marked.
  if (!dir || !fs::exists(*dir / std::string(id) / "thread.json", ec)) return false;
  archive_id_in_use(id);
  return true;
}

Result<void, ArchiveDeleteError> archive_remove(std::string_view id) {
  // Checked before the id becomes part of a path: an empty id would name the archive folder
  // itself, and delete_tree would take every conversation.
  if (!is_archive_id(id)) return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::NotAnId, {}});
  {
    std::lock_guard lock(archive_lock());
    auto dir = archive_dir();
    if (!dir) return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::NoDirectory, {}});
    // A failure returns here, so the id is not marked as removed and the open conversation keeps
    // it.
    if (auto deleted = delete_tree(*dir / std::string(id)); !deleted) return deleted;
    // Noted before ARCHIVE_LOCK is released, so a write waiting for it skips
    // the record.
    note_removed({std::string(id)});
  }
  // LIVE_CONVERSATION is never taken while ARCHIVE_LOCK is held.
  forget_live_archive_id(std::string(id));
  return {};
}

Result<void, ArchiveDeleteError> archive_clear() {
  {
    std::lock_guard lock(archive_lock());
    auto dir = archive_dir();
    if (!dir) return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::NoDirectory, {}});
    // Read before the tree is deleted, because the folder names are where the ids noted below come
    // from.
    auto ids = archived_ids(*dir);
    if (auto deleted = delete_tree(*dir); !deleted) return deleted;
    note_removed(std::move(ids));
  }
  forget_live_archive_id(std::nullopt);
  return {};
}

}  // namespace borvix::app
