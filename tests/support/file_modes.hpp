#pragma once
// For tests of who may read what the program writes: a umask for one scope,
// and a path's permission bits.
#include <sys/stat.h>

#include <filesystem>

namespace borvix::testing {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of the path itself (a link is not followed); 01000,
// which no mode matches, when there is nothing there.
inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 01000;
  return st.st_mode & 07777;
}

}  // namespace borvix::testing
