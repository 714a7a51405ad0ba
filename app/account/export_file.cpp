/*
 * Saves the export body as a private file and words the failures for the user. Each step that can
 * fail returns an ExportError with its own kind, and message turns that kind into a sentence.
 */
#include "app/account/export_file.hpp"

#include <fmt/format.h>

#include "app/core/settings_store.hpp"

namespace borvix::app {

std::string message(const ExportError& error) {
  switch (error.kind) {
    case ExportFailure::NoFolder:
      return fmt::format("Could not find somewhere to save it: {}", error.reason);
    case ExportFailure::CannotCreate:
      return fmt::format("Could not create {}: {}", error.path, error.reason);
    case ExportFailure::CannotWrite:
      return fmt::format("Could not write {}: {}", error.path, error.reason);
  }
  // Answers for a kind outside the enumerators.
  return error.reason;
}

Result<std::filesystem::path, ExportError> write_account_export(const std::optional<std::filesystem::path>& folder,
                                                                std::string_view body) {
  if (!folder) {
    return tl::unexpected(ExportError{ExportFailure::NoFolder, {}, "neither XDG_DATA_HOME nor HOME names a folder"});
  }
  // The export holds the account's personal data: the user's eyes only, as
  // the rest of the data folder.
  if (auto made = make_private_dir(*folder); !made)
    return tl::unexpected(ExportError{ExportFailure::CannotCreate, folder->string(), made.error().message()});
  auto file = *folder / kExportFileName;
  // The mode is handed to the write itself, so no separate permission change follows it.
  if (auto written = write_file_atomically(file, body, kPrivateFileMode); !written)
    return tl::unexpected(ExportError{ExportFailure::CannotWrite, file.string(), written.error()});
  return file;
}

}  // namespace borvix::app
