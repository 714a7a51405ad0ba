#include "app/archive/archive_remove.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>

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
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::FileSystem, ec.message()});
  }
  return {};
}

}  // namespace

Result<void, ArchiveDeleteError> archive_remove(std::string_view id) {
  if (!is_archive_id(id)) return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::NotAnId, {}});
  // Forgotten first, so a panel closed meanwhile cannot bring the record back.
  forget_live_archive_id(std::string(id));
  std::lock_guard lock(archive_lock());
  auto dir = archive_dir();
  if (!dir) return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::NoDirectory, {}});
  return delete_tree(*dir / std::string(id));
}

Result<void, ArchiveDeleteError> archive_clear() {
  forget_live_archive_id(std::nullopt);
  std::lock_guard lock(archive_lock());
  auto dir = archive_dir();
  if (!dir) return tl::unexpected(ArchiveDeleteError{ArchiveDeleteProblem::NoDirectory, {}});
  return delete_tree(*dir);
}

}  // namespace borvix::app
