#pragma once
// JSON helpers. `nlohmann::json` keeps object keys sorted, so its compact dump
// is the ascending-key form event payloads use; `nlohmann::ordered_json` keeps
// insertion order for documents whose layout is fixed.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text with ascending keys (event payloads).
std::string compact(const Json& value);
// Compact text in insertion order.
std::string compact_ordered(const OrderedJson& value);

// Nesting deeper than this is refused by every reader of outside JSON.
inline constexpr std::size_t kMaxDepth = 128;

// No bound on how many values a text may hold (its length bounds them).
inline constexpr std::size_t kAnyNumberOfValues = SIZE_MAX;

enum class ReadError { Syntax, DuplicateKey, Depth, TooManyValues };
struct ReadFailure {
  ReadError error;
  std::string detail;  // the duplicate key, or the parser's position text
};
std::string message(const ReadFailure& f);

// Strict reading: refuses duplicate keys anywhere, keeps integers apart from
// fractions (an integer literal stays integer-typed, "1.0" is a float).
// A text holding more than `max_values` values (scalars, arrays and objects
// alike) is refused as soon as the one past the bound is met, so what reading
// builds stays bounded whatever the text packs into its length.
Result<Json, ReadFailure> read_strict(std::string_view text, std::size_t max_values = kAnyNumberOfValues);
Result<OrderedJson, ReadFailure> read_strict_ordered(std::string_view text);

// Integer range checks that tell integers from fractions.
bool is_integer(const Json& v);
std::optional<std::int64_t> as_i64(const Json& v);
std::optional<std::uint64_t> as_u64(const Json& v);

}  // namespace borvix::json
