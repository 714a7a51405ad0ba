#pragma once
// Strict field reading shared by every service document: an object (keys in
// any order, unknown keys ignored) or an array in field order, exact integer
// ranges, and one error text naming the field and the expected shape.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "borvix/common/json.hpp"
#include "borvix/common/result.hpp"

namespace borvix::client::detail {

using nlohmann::json;

// Describes a value's JSON type the way the messages name it.
std::string describe(const json& v);

bool convert(const json& v, std::string& out, std::string& err);
bool convert(const json& v, bool& out, std::string& err);
bool convert(const json& v, std::uint32_t& out, std::string& err);
bool convert(const json& v, std::uint64_t& out, std::string& err);
bool convert(const json& v, std::int64_t& out, std::string& err);

// Reads document fields by position (array form) or key (object form).
class Fields {
 public:
  // `count` fields; an array may leave off fields after the first `min_array`.
  Fields(const json& value, const char* name, std::size_t count, std::size_t min_array);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Reads the whole text strictly (duplicate keys refused, at most
  // `max_values` values) before `Fields`.
  static TextResult<json> parse(std::string_view text, std::size_t max_values = borvix::json::kAnyNumberOfValues);

  // Required: absent or null (unless T accepts null) is an error.
  template <class T>
  void required(std::size_t index, const char* key, T& out) {
    const json* v = find(index, key);
    if (!v) return missing(key);
    take(key, *v, out);
  }
  // Absent or null gives the default left in `out`: an optional member given
  // as null counts as absent.
  template <class T>
  void defaulted(std::size_t index, const char* key, T& out) {
    const json* v = find(index, key);
    if (v && !v->is_null()) take(key, *v, out);
  }
  // Absent or null gives none.
  template <class T>
  void optional(std::size_t index, const char* key, std::optional<T>& out) {
    const json* v = find(index, key);
    if (!v || v->is_null()) return;
    T value{};
    if (take(key, *v, value)) out = std::move(value);
  }
  // Like `optional`, but the array form must hold the value (text or null).
  template <class T>
  void nullable(std::size_t index, const char* key, std::optional<T>& out) {
    const json* v = find(index, key);
    if (!v) return missing(key);
    if (v->is_null()) return;
    T value{};
    if (take(key, *v, value)) out = std::move(value);
  }

  const json* find(std::size_t index, const char* key) const;
  void fail(std::string text);

 private:
  template <class T>
  bool take(const char* key, const json& v, T& out) {
    if (!ok()) return false;
    std::string err;
    if (!convert(v, out, err)) {
      fail(err + " (field `" + key + "` of struct " + name_ + ")");
      return false;
    }
    return true;
  }
  void missing(const char* key);

  const json* value_;
  std::string name_;
  std::size_t count_;
  std::string error_;
};

// Lists of documents, element by element.
template <class T, class Reader>
bool convert_list(const json& v, std::vector<T>& out, std::string& err, Reader read) {
  if (!v.is_array()) {
    err = "invalid type: " + describe(v) + ", expected a sequence";
    return false;
  }
  out.clear();
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = read(item);
    if (!r) {
      err = r.error();
      return false;
    }
    out.push_back(std::move(*r));
  }
  return true;
}

}  // namespace borvix::client::detail
