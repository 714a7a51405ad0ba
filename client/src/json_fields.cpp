/*
 * Reads typed fields out of parsed JSON and words the errors for values that do not fit. Fields
 * wraps one value that is either an object, looked up by key, or an array, looked up by position,
 * and remembers the first failure. The convert overloads check a single value and leave the output
 * untouched when they fail. Text enters through Fields::parse, which reads it strictly and limits
 * the number of values.
 */
#include "json_fields.hpp"

#include <fmt/format.h>

#include <limits>

#include "borvix/common/json.hpp"

namespace borvix::client::detail {

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string:
      // dump() returns the string in JSON form, so the quotes and escapes are already part of the
      // message.
      return fmt::format("string {}", v.dump());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

bool convert(const json& v, std::string& out, std::string& err) {
  if (!v.is_string()) {
    err = "invalid type: " + describe(v) + ", expected a string";
    return false;
  }
  out = v.get_ref<const std::string&>();
  return true;
}

bool convert(const json& v, bool& out, std::string& err) {
  if (!v.is_boolean()) {
    err = "invalid type: " + describe(v) + ", expected a boolean";
    return false;
  }
  out = v.get<bool>();
  return true;
}

namespace {
// Separates a wrong type from a number out of range. For u32, the string "5" gives "invalid type",
// while 4294967296 gives "invalid value: integer `4294967296`, expected u32".
template <class T>
bool convert_unsigned(const json& v, T& out, std::string& err, const char* expected) {
  if (!borvix::json::is_integer(v)) {
    err = "invalid type: " + describe(v) + ", expected " + expected;
    return false;
  }
  auto u = borvix::json::as_u64(v);
  if (!u || *u > std::numeric_limits<T>::max()) {
    err = "invalid value: " + describe(v) + ", expected " + expected;
    return false;
  }
  out = static_cast<T>(*u);
  return true;
}
}  // namespace

bool convert(const json& v, std::uint32_t& out, std::string& err) { return convert_unsigned(v, out, err, "u32"); }
bool convert(const json& v, std::uint64_t& out, std::string& err) { return convert_unsigned(v, out, err, "u64"); }

bool convert(const json& v, std::int64_t& out, std::string& err) {
  if (!borvix::json::is_integer(v)) {
    err = "invalid type: " + describe(v) + ", expected i64";
    return false;
  }
  auto i = borvix::json::as_i64(v);
  if (!i) {
    err = "invalid value: " + describe(v) + ", expected i64";
    return false;
  }
  out = *i;
  return true;
}

// Keeps only a pointer to value, which must outlive this object. A value of the wrong shape is
// recorded as an error rather than thrown.
Fields::Fields(const json& value, const char* name, std::size_t count, std::size_t min_array)
    : value_(&value), name_(name), count_(count) {
  if (value.is_object()) return;
  if (value.is_array()) {
    // Arrays may leave out trailing fields down to min_array: with count 3 and min_array 2,
    // lengths 2 and 3 pass. The message names only the full count.
    if (value.size() < min_array || value.size() > count) {
      fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), name_, count));
    }
    return;
  }
  fail("invalid type: " + describe(value) + ", expected struct " + name_);
}

TextResult<json> Fields::parse(std::string_view text, std::size_t max_values) {
  auto parsed = borvix::json::read_strict(text, max_values);
  // Qualified because the member function fail would otherwise hide the free one.
  if (!parsed) return borvix::fail(borvix::json::message(parsed.error()));
  return std::move(*parsed);
}

// Returns null when the field is absent, but an explicit JSON null is found and returned as a
// value. The pointer refers into the wrapped JSON.
const json* Fields::find(std::size_t index, const char* key) const {
  if (value_->is_object()) {
    auto it = value_->find(key);
    return it == value_->end() ? nullptr : &*it;
  }
  if (value_->is_array() && index < value_->size()) return &(*value_)[index];
  return nullptr;
}

void Fields::fail(std::string text) {
  // Later failures are ignored, so the message names the first problem met.
  if (error_.empty()) error_ = std::move(text);
}

void Fields::missing(const char* key) {
  if (!ok()) return;
  // Array elements have no names, so the message gives the length instead of the key.
  if (value_->is_array()) {
    fail(fmt::format("invalid length {}, expected struct {} with {} elements", value_->size(), name_, count_));
  } else {
    fail(fmt::format("missing field `{}` of struct {}", key, name_));
  }
}

}  // namespace borvix::client::detail
