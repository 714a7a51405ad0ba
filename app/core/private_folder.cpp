/*
 * Makes folders with owner-only access and checks who owns them before they are used.
 * make_private_dir is the full path: it creates what is missing, looks at the result again, checks
 * the owner and then drops group and other access. refuse_foreign_folder does the ownership check
 * alone. Failures travel as std::error_code, either a system errno or a code of the folder
 * category defined here.
 */
#include "app/core/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "borvix/common/log.hpp"
#include "borvix/common/own_folder.hpp"

namespace borvix::app {

namespace fs = std::filesystem;

namespace {

class FolderCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "borvix folder"; }
  std::string message(int e) const override {
    switch (static_cast<FolderError>(e)) {
      case FolderError::OwnedByAnotherUser:
        return "the folder belongs to another user";
    }
    return "folder error";
  }
};

// Call this straight after the failing system call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Settings are read many times a run; a refused folder is said once.
void report_foreign(const fs::path& dir) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  if (reported.insert(dir.string()).second) logf("{} belongs to another user; not using it", dir.string());
}

}  // namespace

// Error categories compare by address, so every code has to refer to this one static object.
const std::error_category& folder_category() {
  static const FolderCategory category;
  return category;
}

std::error_code make_error_code(FolderError e) { return {static_cast<int>(e), folder_category()}; }

std::error_code make_folders(const fs::path& dir) {
  // From `dir` up to the first folder that exists, then made top down.
  std::vector<fs::path> missing;
  // For /home/u/.config/app with .config missing, the list becomes app, .config and the reverse
  // loop below makes .config first. A relative path ends at the empty parent, an absolute one at
  // the root, which is its own parent.
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return last_error();
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      // An unusual umask may have taken the owner's own bits.
      (void)::chmod(it->c_str(), 0700);
    } else if (errno != EEXIST) {
      // EEXIST is let through because another process may have made the folder since the walk
      // above.
      return last_error();
    }
  }
  return {};
}

std::error_code tighten_to_owner(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  if ((st.st_mode & 077) == 0) return {};
  // The mask keeps the owner's bits and the set-id and sticky bits: 0755 becomes 0700, 0644
  // becomes 0600.
  if (::chmod(path.c_str(), st.st_mode & 07700) != 0) return last_error();
  return {};
}

std::error_code refuse_foreign_folder(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || is_own_folder(st)) return {};
  report_foreign(dir);
  return FolderError::OwnedByAnotherUser;
}

Result<void, std::error_code> make_private_dir(const fs::path& dir) {
  if (auto e = make_folders(dir)) return make_unexpected(e);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return make_unexpected(last_error());
  // make_folders also succeeds when mkdir met an existing name, which need not be a folder.
  if (!S_ISDIR(st.st_mode)) return make_unexpected(std::make_error_code(std::errc::not_a_directory));
  if (!is_own_folder(st)) {
    report_foreign(dir);
    return make_unexpected(make_error_code(FolderError::OwnedByAnotherUser));
  }
  // A folder of ours that cannot be tightened (a read-only mount) still serves.
  if ((st.st_mode & 077) != 0) (void)tighten_to_owner(dir);
  return {};
}

}  // namespace borvix::app
