/*
 * Writes JSON as compact text and reads it strictly, with limits on nesting and on the number of
 * values. Both readers share one template: the parser feeds events to a handler that builds the
 * tree through a stack of open containers. A handler method that returns false stops the parse,
 * and the recorded failure travels back as the error result, which can be turned into a message.
 * The integer helpers then read numbers from the tree without wrapping.
 */
#include "borvix/common/json.hpp"

#include <set>
#include <vector>

namespace borvix::json {

// Malformed UTF-8 inside a string is written as U+FFFD; the default error handler would throw
// instead.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string compact_ordered(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string message(const ReadFailure& f) {
  switch (f.error) {
    case ReadError::Syntax:
      return "not valid JSON: " + f.detail;
    case ReadError::DuplicateKey:
      return "duplicate field `" + f.detail + "`";
    case ReadError::Depth:
      return "JSON nested too deeply";
    case ReadError::TooManyValues:
      return "JSON holds too many values";
  }
  return "not valid JSON";
}

namespace {

// Builds the value like nlohmann's DOM parser, refusing duplicate keys and
// stopping at the value past `max_values`.
template <class J>
class StrictSax {
 public:
  explicit StrictSax(std::size_t max_values) : values_left_(max_values) {}

  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  // Holds the finished tree only after a successful parse; after a failure it may be partly built.
  J root;
  std::optional<ReadFailure> failure;

  // Each value is charged against the limit before it is stored, so a refused value never enters
  // the tree.
  bool null() { return count() && put(J(nullptr)); }
  bool boolean(bool v) { return count() && put(J(v)); }
  bool number_integer(number_integer_t v) { return count() && put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return count() && put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return count() && put(J(v)); }
  bool string(string_t& v) { return count() && put(J(std::move(v))); }
  bool binary(binary_t&) { return count() && put(J(nullptr)); }
  bool start_object(std::size_t) {
    if (!count()) return false;
    // At most kMaxDepth containers may be open at once; scalars inside the deepest one are still
    // accepted.
    if (stack_.size() >= kMaxDepth) return fail(ReadError::Depth, "");
    J* p = put_ptr(J::object());
    stack_.push_back({p, {}, {}});
    return true;
  }
  bool key(string_t& k) {
    auto& f = stack_.back();
    // The set belongs to the innermost open object, so siblings and nested objects may reuse a
    // key. The check comes before any value is stored, so a duplicate cannot overwrite the first
    // one.
    if (!f.keys.insert(k).second) return fail(ReadError::DuplicateKey, k);
    f.pending_key = k;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!count()) return false;
    if (stack_.size() >= kMaxDepth) return fail(ReadError::Depth, "");
    J* p = put_ptr(J::array());
    stack_.push_back({p, {}, {}});
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // Keeps a failure already recorded, since it is more specific than a syntax error.
    if (!failure) failure = ReadFailure{ReadError::Syntax, ex.what()};
    return false;
  }

 private:
  struct Frame {
    // Points into the parent's storage. It stays valid because a parent gains no further element
    // until this frame has been popped.
    J* value;
    std::set<std::string> keys;
    std::string pending_key;
  };
  std::vector<Frame> stack_;
  std::size_t values_left_;

  bool count() {
    // Containers count as values too, keys do not: [1,{}] uses three.
    if (values_left_ == 0) return fail(ReadError::TooManyValues, "");
    --values_left_;
    return true;
  }
  bool fail(ReadError e, std::string detail) {
    failure = ReadFailure{e, std::move(detail)};
    return false;
  }
  bool put(J v) {
    put_ptr(std::move(v));
    return true;
  }
  // Stores a value as the root, the next array element or the member under the pending key, and
  // returns its final address so that a container can be filled in place.
  J* put_ptr(J v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::move(v));
      return &f.value->back();
    }
    J& slot = (*f.value)[f.pending_key];
    slot = std::move(v);
    return &slot;
  }
};

template <class J>
Result<J, ReadFailure> read_strict_impl(std::string_view text, std::size_t max_values) {
  StrictSax<J> sax(max_values);
  // The last argument makes the parser refuse anything but white space after the value.
  bool ok = J::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok || sax.failure) {
    if (sax.failure) return tl::unexpected(*sax.failure);
    return tl::unexpected(ReadFailure{ReadError::Syntax, "unexpected input"});
  }
  return std::move(sax.root);
}

}  // namespace

Result<Json, ReadFailure> read_strict(std::string_view text, std::size_t max_values) {
  return read_strict_impl<Json>(text, max_values);
}
Result<OrderedJson, ReadFailure> read_strict_ordered(std::string_view text) {
  return read_strict_impl<OrderedJson>(text, kAnyNumberOfValues);
}

bool is_integer(const Json& v) { return v.is_number_integer(); }

// Non-negative integers are parsed as unsigned, so that case is tested first: is_number_integer is
// true for them as well. 9223372036854775807 fits, while one more gives nullopt. Fractions such as
// 5.0 give nullopt too.
std::optional<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // A negative number would otherwise wrap to a huge unsigned one.
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

}  // namespace borvix::json
