#pragma once
// The readers of a page call's named arguments. Every command reads its
// arguments through these, in the order its table row lists them; a missing or
// mistyped argument gives the argument error text, which the page shows as is:
//   "invalid args `{key}` for command `{command}`: {reason}".
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class ArgProblem {
  MissingKey,    // the key is absent, or the arguments are not an object
  InvalidType,   // a value of another JSON type
  InvalidValue,  // an integer outside the reader's range
};

struct ArgError {
  ArgProblem problem;
  std::string command;
  std::string key;
  std::string found;     // how the value found is described ("string \"x\"")
  std::string expected;  // what the reader wanted ("a boolean")
};
// The full argument error text for the page.
std::string message(const ArgError& e);

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // JSON true or false.
  TextResult<bool> flag(std::string_view key) const;
  // A JSON string.
  TextResult<std::string> text(std::string_view key) const;
  // A JSON string; null or an absent key give none.
  TextResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // A JSON integer from 0 to 255.
  TextResult<std::uint8_t> byte(std::string_view key) const;
  // A JSON integer in the signed 32-bit range.
  TextResult<std::int32_t> int32(std::string_view key) const;
  // A JSON integer in the signed 64-bit range.
  TextResult<std::int64_t> int64(std::string_view key) const;
  // Any JSON number, as a double.
  TextResult<double> number(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  tl::unexpected<std::string> error(ArgProblem p, std::string_view key, const nlohmann::json* found,
                                    std::string_view expected) const;
  tl::unexpected<std::string> missing(std::string_view key) const;
  template <class Int>
  TextResult<Int> integer(std::string_view key, std::string_view expected) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace borvix::app
