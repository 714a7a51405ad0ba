/*
 * Writes, deletes and checks a single file, and turns a failed write or delete into a
 * DesktopFileError that holds the step, the path concerned and the system's text. message() joins
 * these into one line, while a caller with its own wording can use the detail alone.
 */
#include "app/desktop_integration/desktop_file.hpp"

#include <fmt/format.h>

#include <system_error>

#include "app/core/private_folder.hpp"
#include "app/core/settings_store.hpp"

namespace borvix::app {

namespace fs = std::filesystem;

std::string message(const DesktopFileError& e) {
  switch (e.kind) {
    case DesktopFileErrorKind::CreatingFolder: return fmt::format("creating {}: {}", e.path.string(), e.detail);
    case DesktopFileErrorKind::Writing: return fmt::format("writing {}: {}", e.path.string(), e.detail);
    case DesktopFileErrorKind::Deleting: return fmt::format("deleting {}: {}", e.path.string(), e.detail);
  }
  return e.detail;
}

Result<void, DesktopFileError> write_desktop_file(const fs::path& path, std::string_view content) {
  const fs::path folder = path.parent_path();
  // The folder has to exist before the file can be written; a failure here reports the folder's
  // path, not the file's.
  if (auto ec = make_folders(folder))
    return tl::unexpected(DesktopFileError{DesktopFileErrorKind::CreatingFolder, folder, ec.message()});
  if (auto written = write_file_atomically(path, content, kSharedFileMode); !written)
    return tl::unexpected(DesktopFileError{DesktopFileErrorKind::Writing, path, written.error()});
  return {};
}

Result<void, DesktopFileError> remove_desktop_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);  // false without an error when nothing was there
  if (ec) return tl::unexpected(DesktopFileError{DesktopFileErrorKind::Deleting, path, ec.message()});
  return {};
}

bool desktop_file_exists(const fs::path& path) {
  // With an error code the check does not throw, and a path that cannot be examined counts as
  // absent. Links are followed, so a dangling one gives false.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace borvix::app
