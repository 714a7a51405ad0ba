/*
 * Reads the process's own link afresh on each call.
 */
#include "app/core/own_executable.hpp"

#include <string_view>

namespace borvix::app {

std::optional<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  const std::string& s = p.native();
  // The strict size test keeps the result non-empty; substr copies before p, which s refers to, is
  // replaced.
  if (s.size() > kDeleted.size() && s.ends_with(kDeleted)) p = s.substr(0, s.size() - kDeleted.size());
  return p;
}

}  // namespace borvix::app
