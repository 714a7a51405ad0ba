/*
 * Reads an environment variable as trimmed text, giving the same empty result for unset, malformed
 * UTF-8 and blank values.
 */
#include "borvix/common/env.hpp"

#include <cstdlib>

#include "borvix/common/text.hpp"

namespace borvix {

std::optional<std::string> env_nonempty(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  std::string_view v(raw);
  if (!text::is_valid_utf8(v)) return std::nullopt;
  auto t = text::trim(v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}


}  // namespace borvix
