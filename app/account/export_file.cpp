#include "app/account/export_file.hpp"

#include <fmt/format.h>

#include <system_error>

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
  return error.reason;
}

Result<std::filesystem::path, ExportError> write_account_export(const std::optional<std::filesystem::path>& folder,
                                                                std::string_view body) {
  if (!folder) {
    return tl::unexpected(ExportError{ExportFailure::NoFolder, {}, "neither XDG_DATA_HOME nor HOME names a folder"});
  }
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec || !std::filesystem::is_directory(*folder)) {
    std::string reason = ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message();
    return tl::unexpected(ExportError{ExportFailure::CannotCreate, folder->string(), reason});
  }
  auto file = *folder / kExportFileName;
  // The export holds the account's personal data: the user's eyes only.
  if (auto written = write_file_atomically(file, body, 0600); !written)
    return tl::unexpected(ExportError{ExportFailure::CannotWrite, file.string(), written.error()});
  return file;
}

}  // namespace borvix::app
