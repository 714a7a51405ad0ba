/*
 * Reads and writes the events of the answer stream as JSON. parse_stream_event parses the text
 * strictly, then read_event picks the variant by "type" and pulls its fields through Fields, which
 * finds the convert overloads here for nested documents. parse_stream_event_kind is the cheaper
 * route: it walks the text once with KindReader and reports just the kind, without building a
 * document. write_stream_event goes the other way.
 */
#include "borvix/client/stream_event.hpp"

#include "borvix/common/json.hpp"
#include "json_fields.hpp"

namespace borvix::client {

using detail::Fields;
using nlohmann::json;
using nlohmann::ordered_json;

bool convert(const json& v, WeeklyFollowUps& out, std::string& err);  // documents.cpp

// Found by argument-dependent lookup from the field templates.
bool convert(const json& v, Usage& out, std::string& err) {
  Fields f(v, "Usage", 2, 2);
  f.required(0, "input_tokens", out.input_tokens);
  f.required(1, "output_tokens", out.output_tokens);
  if (!f.ok()) err = f.error();
  return f.ok();
}

// Adapts read_allowance to the form the field templates call. On failure only err is written and
// out keeps its value.
bool convert(const json& v, Allowance& out, std::string& err) {
  auto r = read_allowance(v);
  if (!r) err = r.error();
  else out = *r;
  return r.has_value();
}

bool convert(const json& v, ApiError& out, std::string& err) {
  auto r = read_api_error_content(v);
  if (!r) err = r.error();
  else out = *r;
  return r.has_value();
}

// The unit decides which fields are required; the others keep their defaults.
// {"unit":"credits","remaining":5} needs no per_day. A unit not listed here is no error but gives
// Unknown with no fields read, unlike an unlisted event type, which read_event refuses.
TextResult<Allowance> read_allowance(const json& value) {
  if (!value.is_object()) return fail("invalid type: " + detail::describe(value) + ", expected internally tagged enum Allowance");
  auto unit = value.find("unit");
  if (unit == value.end()) return fail("missing field `unit` of enum Allowance");
  if (!unit->is_string()) return fail("invalid type: " + detail::describe(*unit) + ", expected a string (field `unit`)");
  const auto& name = unit->get_ref<const std::string&>();
  Allowance out;
  // The value is known to be an object by now, so fields are found by key and the positions play
  // no part.
  Fields f(value, "Allowance", 3, 3);
  if (name == "credits") {
    out.unit = Allowance::Unit::Credits;
    f.required(0, "remaining", out.remaining);
  } else if (name == "analyses") {
    out.unit = Allowance::Unit::Analyses;
    f.required(0, "remaining_today", out.remaining_today);
    f.required(1, "per_day", out.per_day);
  } else if (name == "unlimited") {
    out.unit = Allowance::Unit::Unlimited;
  } else {
    out.unit = Allowance::Unit::Unknown;
  }
  if (!f.ok()) return fail(f.error());
  return out;
}

json write_allowance(const Allowance& a) {
  json out;
  switch (a.unit) {
    case Allowance::Unit::Credits:
      out["unit"] = "credits";
      out["remaining"] = a.remaining;
      break;
    case Allowance::Unit::Analyses:
      out["unit"] = "analyses";
      out["remaining_today"] = a.remaining_today;
      out["per_day"] = a.per_day;
      break;
    case Allowance::Unit::Unlimited:
      out["unit"] = "unlimited";
      break;
    case Allowance::Unit::Unknown:
      // The name that was read is not kept, so an unlisted unit is written as "unknown", which
      // reads back as Unknown.
      out["unit"] = "unknown";
      break;
  }
  return out;
}

namespace {
constexpr const char* kKnownTypes = "expected one of `started`, `delta`, `done`, `failed`";

// Never returns Unknown: an unlisted name gives none, and each caller decides what that means.
// read_event makes it an error, parse_stream_event_kind makes it Unknown.
std::optional<StreamEventKind> kind_of(std::string_view type) {
  if (type == "started") return StreamEventKind::Started;
  if (type == "delta") return StreamEventKind::Delta;
  if (type == "done") return StreamEventKind::Done;
  if (type == "failed") return StreamEventKind::Failed;
  return std::nullopt;
}

TextResult<StreamEvent> read_event(const json& value) {
  if (!value.is_object()) return fail("invalid type: " + detail::describe(value) + ", expected internally tagged enum StreamEvent");
  auto type = value.find("type");
  if (type == value.end()) return fail("missing field `type`");
  if (!type->is_string()) return fail("invalid type: " + detail::describe(*type) + ", expected variant identifier");
  // Refers into value, which must stay alive and unchanged while the name is used for the error
  // text.
  const auto& name = type->get_ref<const std::string&>();
  auto kind = kind_of(name);
  if (!kind) return fail("unknown variant `" + name + "`, " + kKnownTypes);
  switch (*kind) {
    case StreamEventKind::Started: {
      Fields f(value, "Started", 2, 2);
      StreamStarted e;
      f.required(0, "request_id", e.request_id);
      f.required(1, "model", e.model);
      // Fields keeps the error from a failed read, so one check after the last field is enough.
      if (!f.ok()) return fail(f.error());
      return StreamEvent{std::move(e)};
    }
    case StreamEventKind::Delta: {
      Fields f(value, "Delta", 1, 1);
      StreamDelta e;
      f.required(0, "text", e.text);
      if (!f.ok()) return fail(f.error());
      return StreamEvent{std::move(e)};
    }
    case StreamEventKind::Done: {
      Fields f(value, "Done", 7, 2);
      StreamDone e;
      f.required(0, "usage", e.usage);
      f.required(1, "credits_remaining", e.credits_remaining);
      // From here on the fields may be absent or null and are then left empty; a value of the
      // wrong type still fails the event.
      f.optional(2, "allowance", e.allowance);
      f.optional(3, "thread_id", e.thread_id);
      f.optional(4, "signature", e.signature);
      f.optional(5, "follow_ups_per_capture", e.follow_ups_per_capture);
      f.optional(6, "follow_ups_this_week", e.follow_ups_this_week);
      if (!f.ok()) return fail(f.error());
      return StreamEvent{std::move(e)};
    }
    case StreamEventKind::Failed: {
      Fields f(value, "Failed", 1, 1);
      StreamFailed e;
      f.required(0, "error", e.error);
      if (!f.ok()) return fail(f.error());
      return StreamEvent{std::move(e)};
    }
    // kind_of does not produce this; the case completes the switch and leads to the same error as
    // an unlisted name.
    case StreamEventKind::Unknown:
      break;
  }
  return fail("unknown variant `" + name + "`, " + kKnownTypes);
}
}  // namespace

TextResult<StreamEvent> parse_stream_event(std::string_view text) {
  auto parsed = Fields::parse(text, kMaxEventValues);
  if (!parsed) return fail(parsed.error());
  return read_event(*parsed);
}

namespace {
// Checks a whole event's syntax, nesting and number of values like the
// strict reader, building nothing, and keeps only the text of the top-level
// "type".
class KindReader {
 public:
  // The parser calls one of these methods per token, and a false result stops the parse. Values go
  // through count, while keys are not counted.
  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }
  bool string(std::string& s) {
    // The parser does not need the string after this call, so it can be moved out rather than
    // copied.
    if (at_type_) type_ = std::move(s);
    at_type_ = false;
    return count();
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    // Keys occur only in objects, so depth 1 means the outermost object. A "type" inside a nested
    // object is ignored.
    at_type_ = depth_ == 1 && k == "type";
    // A second "type" leaves the event's kind undecided.
    if (at_type_ && seen_type_) return false;
    seen_type_ = seen_type_ || at_type_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool top_is_object() const { return top_is_object_; }
  const std::optional<std::string>& type() const { return type_; }

 private:
  bool scalar() {
    // A "type" whose value is not a string uses up the flag and leaves type_ empty, so the event
    // gets no kind.
    at_type_ = false;
    return count();
  }
  bool open(bool object) {
    if (depth_ == 0) top_is_object_ = object;
    at_type_ = false;
    // A container counts as one value itself: {"type":"delta","text":"x"} makes three, the object
    // and two strings. Both limits are inclusive.
    return count() && ++depth_ <= borvix::json::kMaxDepth;
  }
  bool count() { return ++values_ <= kMaxEventValues; }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  bool top_is_object_ = false;
  // Set between a top-level "type" key and its value; whatever value comes next must clear it, or
  // a later string would be taken for the type.
  bool at_type_ = false;
  bool seen_type_ = false;
  std::optional<std::string> type_;
};
}  // namespace

// None means the text is malformed, over a limit, not an object, or without a single string
// "type". Unknown means a well-formed event of an unlisted type. The remaining fields are not
// checked, so a "done" without usage still gives Done here but fails in parse_stream_event.
std::optional<StreamEventKind> parse_stream_event_kind(std::string_view text) {
  KindReader reader;
  // The last argument makes the parser refuse anything but white space after the event.
  if (!json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true)) {
    return std::nullopt;
  }
  if (!reader.top_is_object() || !reader.type()) return std::nullopt;
  return kind_of(*reader.type()).value_or(StreamEventKind::Unknown);
}

// Keys keep the order in which they are assigned. Dumped without spacing, a delta therefore begins
// exactly as read_plain_delta expects; swapping "type" and "text" would lose that match.
ordered_json write_stream_event(const StreamEvent& event) {
  ordered_json out;
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, StreamStarted>) {
          out["type"] = "started";
          out["request_id"] = e.request_id;
          out["model"] = e.model;
        } else if constexpr (std::is_same_v<T, StreamDelta>) {
          out["type"] = "delta";
          out["text"] = e.text;
        } else if constexpr (std::is_same_v<T, StreamDone>) {
          out["type"] = "done";
          out["usage"] = {{"input_tokens", e.usage.input_tokens}, {"output_tokens", e.usage.output_tokens}};
          out["credits_remaining"] = e.credits_remaining;
          // write_allowance returns the sorted json type, so its text is parsed again to get an
          // ordered value. Its keys come out alphabetically, with "unit" last.
          if (e.allowance) out["allowance"] = ordered_json::parse(write_allowance(*e.allowance).dump());
          if (e.thread_id) out["thread_id"] = *e.thread_id;
          if (e.signature) out["signature"] = *e.signature;
          if (e.follow_ups_per_capture) out["follow_ups_per_capture"] = *e.follow_ups_per_capture;
          if (e.follow_ups_this_week) out["follow_ups_this_week"] = write_weekly_follow_ups(*e.follow_ups_this_week);
        } else {
          // The last branch has no type test, so an alternative added to the variant would land
          // here.
          out["type"] = "failed";
          out["error"] = write_api_error(e.error);
        }
      },
      event);
  return out;
}

}  // namespace borvix::client
