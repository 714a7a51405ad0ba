#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace borvix {

// An environment variable trimmed of white space; unset, empty after trimming
// or not valid UTF-8 gives nullopt.
std::optional<std::string> env_nonempty(const char* name);

}  // namespace borvix
