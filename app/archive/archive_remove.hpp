#pragma once
// Deleting from the archive: one conversation, or the whole folder. Both run
// under ARCHIVE_LOCK, so never beside a write or its pruning.
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class ArchiveDeleteProblem {
  NotAnId,      // the id is not of the archive's form
  NoDirectory,  // the archive folder cannot be found or made
  FileSystem,   // deleting failed; `detail` holds the system's text
};
struct ArchiveDeleteError {
  ArchiveDeleteProblem problem;
  std::string detail;
};
std::string message(const ArchiveDeleteError& e);

// Deletes one conversation's folder; one already gone counts as deleted. Once
// it is deleted, the open conversation, if it is that one, forgets its archive
// id and is not written back when it leaves the panel; a failed deletion
// changes nothing.
Result<void, ArchiveDeleteError> archive_remove(std::string_view id);

// Deletes the archive folder with everything in it; once it is gone, the open
// conversation, if it came from the archive, is forgotten the same way.
Result<void, ArchiveDeleteError> archive_clear();

// Records the user deleted in this run. A conversation that still carries
// such an id when it is written (it left the panel while the deletion ran) is
// not written back. A record of that id newly written is in use again.
bool archive_id_removed(std::string_view id);
void archive_id_in_use(std::string_view id);

// For a record just read to be reopened: false when it has been deleted since
// it was read; otherwise it is in use again (it may have been put back by
// hand after a deletion). Decided under ARCHIVE_LOCK, so a deletion comes
// wholly before or after.
bool archive_record_reopened(std::string_view id);

}  // namespace borvix::app
