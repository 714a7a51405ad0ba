/*
 * Reads a command's named arguments out of the JSON object the page sent, checking type and range
 * before converting. Each reader looks its key up with find and, on a problem, goes through error,
 * which describes the offending value and has message build the full text. Nothing is coerced
 * between JSON types, except that number takes integers too.
 */
#include "app/core/command_args.hpp"

#include <fmt/format.h>

#include <limits>

namespace borvix::app {

namespace {

// Scalars are quoted with their value, while arrays and objects are only named, which keeps the
// error text short whatever the page sent.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::string:
      return "string " + v.dump();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case nlohmann::json::value_t::array:
      return "a sequence";
    case nlohmann::json::value_t::object:
      return "a map";
    default:
      return "an unexpected value";
  }
}

}  // namespace

// For example, the flag "on" of set_archive_enabled given 3 yields "invalid args `on` for command
// `set_archive_enabled`: invalid type: integer `3`, expected a boolean".
std::string message(const ArgError& e) {
  std::string reason;
  switch (e.problem) {
    case ArgProblem::MissingKey:
      reason = fmt::format("command {} missing required key {}", e.command, e.key);
      break;
    case ArgProblem::InvalidType:
      reason = fmt::format("invalid type: {}, expected {}", e.found, e.expected);
      break;
    case ArgProblem::InvalidValue:
      reason = fmt::format("invalid value: {}, expected {}", e.found, e.expected);
      break;
  }
  return fmt::format("invalid args `{}` for command `{}`: {}", e.key, e.command, reason);
}

// The pointer refers into the caller's arguments, which this class only borrows, so it is valid no
// longer than they are. Null covers both an absent key and arguments that are not an object.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

tl::unexpected<std::string> CommandArgs::error(ArgProblem p, std::string_view key, const nlohmann::json* found,
                                               std::string_view expected) const {
  return fail(message(ArgError{p, std::string(command_), std::string(key), found ? describe(*found) : "",
                               std::string(expected)}));
}

tl::unexpected<std::string> CommandArgs::missing(std::string_view key) const {
  return error(ArgProblem::MissingKey, key, nullptr, "");
}

TextResult<bool> CommandArgs::flag(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  if (!v->is_boolean()) return error(ArgProblem::InvalidType, key, v, "a boolean");
  return v->get<bool>();
}

TextResult<std::string> CommandArgs::text(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return error(ArgProblem::InvalidType, key, v, "a string");
  return v->get<std::string>();
}

TextResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  // Tested apart from find, whose null would otherwise let arguments that are not an object pass
  // as an absent, and so permitted, key.
  if (!args_.is_object()) return missing(key);
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return error(ArgProblem::InvalidType, key, v, "a string or null");
  return std::optional<std::string>(v->get<std::string>());
}

// Range is checked in 64 bits before narrowing, so no value wraps. For the byte reader, 300 and -1
// are both InvalidValue, while 2.0 is InvalidType because it is stored as floating point.
template <class Int>
TextResult<Int> CommandArgs::integer(std::string_view key, std::string_view expected) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  // This test has to come first, because is_number_integer is also true for unsigned values: one
  // above the signed 64-bit maximum would be read as negative below and could slip through the
  // range check.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return error(ArgProblem::InvalidValue, key, v, expected);
    return static_cast<Int>(u);
  }
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
      return error(ArgProblem::InvalidValue, key, v, expected);
    return static_cast<Int>(i);
  }
  return error(ArgProblem::InvalidType, key, v, expected);
}

TextResult<std::uint8_t> CommandArgs::byte(std::string_view key) const {
  return integer<std::uint8_t>(key, "an integer from 0 to 255");
}

TextResult<std::int32_t> CommandArgs::int32(std::string_view key) const {
  return integer<std::int32_t>(key, "a 32-bit signed integer");
}

TextResult<std::int64_t> CommandArgs::int64(std::string_view key) const {
  return integer<std::int64_t>(key, "a 64-bit signed integer");
}

// Integers are accepted and converted; beyond 2^53 a double may round them.
TextResult<double> CommandArgs::number(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  if (!v->is_number()) return error(ArgProblem::InvalidType, key, v, "a number");
  return v->get<double>();
}

}  // namespace borvix::app
