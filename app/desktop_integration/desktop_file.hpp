#pragma once
// Writing, removing and checking one launcher file.
#include <filesystem>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class DesktopFileErrorKind {
  CreatingFolder,  // "creating {path}: {detail}"
  Writing,         // "writing {path}: {detail}"
  Deleting,        // "deleting {path}: {detail}"
};

struct DesktopFileError {
  DesktopFileErrorKind kind;
  std::filesystem::path path;
  std::string detail;  // the file system's own text
};

std::string message(const DesktopFileError& e);

// Creates the folder with its parents, then replaces the file whole, readable
// by everyone (0644) as launchers need.
Result<void, DesktopFileError> write_desktop_file(const std::filesystem::path& path, std::string_view content);
// Removes the file; one that is not there is not an error.
Result<void, DesktopFileError> remove_desktop_file(const std::filesystem::path& path);
// The path names an existing file that is not a folder.
bool desktop_file_exists(const std::filesystem::path& path);

}  // namespace borvix::app
