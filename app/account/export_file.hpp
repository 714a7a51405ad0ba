#pragma once
// Writing the account export, "borvix-account.json", into the data folder:
// by temporary file and rename, readable by the user alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

inline constexpr const char* kExportFileName = "borvix-account.json";

enum class ExportFailure {
  NoFolder,      // "Could not find somewhere to save it: {reason}"
  CannotCreate,  // "Could not create {folder}: {reason}"
  CannotWrite,   // "Could not write {file}: {reason}"
};

struct ExportError {
  ExportFailure kind;
  std::string path;  // the folder or file; empty for NoFolder
  std::string reason;
};
std::string message(const ExportError& error);

// Writes `body` to the export file in `folder` (none: the folder could not be
// found), creating the folder and its parents; the folder is made private
// (0700) and the file is 0600. The file's full path.
Result<std::filesystem::path, ExportError> write_account_export(const std::optional<std::filesystem::path>& folder,
                                                                std::string_view body);

}  // namespace borvix::app
