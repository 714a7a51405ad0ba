#pragma once
// The program's own folders: made for the user alone, whatever the umask, and
// never one that another user owns.
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class FolderError {
  OwnedByAnotherUser = 1,
};
const std::error_category& folder_category();
std::error_code make_error_code(FolderError e);

// Creates whatever is missing of `dir`, each folder made 0700 exactly (the
// rule for a base folder that does not exist yet); folders already there are
// left as they are.
std::error_code make_folders(const std::filesystem::path& dir);

// Makes `dir` a folder for the user alone: what is missing is made with
// make_folders, and a folder that exists with group or other access loses
// it. A folder another user owns is refused (and said once in the log), so
// the caller goes on as when there is no folder at all.
Result<void, std::error_code> make_private_dir(const std::filesystem::path& dir);

// Refuses, as make_private_dir does, a folder that exists and is not this
// user's; a missing folder, or one of ours, is no error. Makes nothing.
std::error_code refuse_foreign_folder(const std::filesystem::path& dir);

// Takes group and other access away from an existing file or folder; an error
// when the system refuses.
std::error_code tighten_to_owner(const std::filesystem::path& path);

}  // namespace borvix::app

template <>
struct std::is_error_code_enum<borvix::app::FolderError> : std::true_type {};
