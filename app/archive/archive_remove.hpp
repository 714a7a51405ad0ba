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

// Deletes one conversation's folder; one already gone counts as deleted. When
// it is the open conversation, that forgets its archive id so closing the
// panel does not write the folder back.
Result<void, ArchiveDeleteError> archive_remove(std::string_view id);

// Deletes the archive folder with everything in it; the open conversation
// forgets its archive id.
Result<void, ArchiveDeleteError> archive_clear();

}  // namespace borvix::app
