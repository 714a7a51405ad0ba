/*
 * Converts the service's documents between JSON and structs. Each reader names its fields by
 * position and key through Fields, because a document may come as an array or as an object, and
 * checks for errors once after the last field. The text overloads parse first and then call the
 * JSON readers, and nested documents reach their readers through the convert overloads. The
 * writers produce objects whose keys follow the readers' positions, so a new field needs matching
 * changes on both sides.
 */
#include "borvix/client/documents.hpp"

#include "json_fields.hpp"

namespace borvix::client {

using detail::Fields;
using nlohmann::json;
using nlohmann::ordered_json;

// Found by argument-dependent lookup from the field templates.
bool convert(const json& v, WeeklyFollowUps& out, std::string& err) {
  // On failure only err is set and out keeps its earlier value.
  auto r = read_weekly_follow_ups(v);
  if (!r) err = r.error();
  else out = *r;
  return r.has_value();
}
// Must stay in this namespace and outside the unnamed one: the lookup reaches it through the
// vector's element type, and it does not look into unnamed namespaces.
bool convert(const json& v, std::vector<UsageRow>& out, std::string& err) {
  return detail::convert_list(v, out, err, [](const json& item) { return read_usage_row(item); });
}
bool convert(const json& v, std::vector<DeviceRecord>& out, std::string& err) {
  return detail::convert_list(v, out, err, [](const json& item) { return read_device_record(item); });
}

namespace {
// T has to be spelled out by the caller, since only Reader can be deduced. A parse error returns
// before the reader runs.
template <class T, class Reader>
TextResult<T> from_text(std::string_view text, Reader read) {
  auto parsed = Fields::parse(text);
  if (!parsed) return fail(parsed.error());
  return read(*parsed);
}

// An unset value becomes an explicit null, so the key stays in the document.
template <class T>
ordered_json opt(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
}  // namespace

// The numbers given to f.required are array positions, so reordering them changes which element of
// an array is read into which member.
TextResult<WeeklyFollowUps> read_weekly_follow_ups(const json& value) {
  Fields f(value, "WeeklyFollowUps", 2, 2);
  WeeklyFollowUps out;
  f.required(0, "remaining", out.remaining);
  f.required(1, "resets_at", out.resets_at);
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<AccountStatus> read_account_status(const json& value) {
  // Six fields in all; the first three run through credits, the last one that is required.
  Fields f(value, "AccountStatus", 6, 3);
  AccountStatus out;
  // In an array email holds a position ahead of required fields and cannot simply be left out, so
  // it is read as nullable there. In an object the key may be missing.
  if (value.is_array()) {
    f.nullable(0, "email", out.email);
  } else {
    f.optional(0, "email", out.email);
  }
  f.required(1, "plan", out.plan);
  f.required(2, "credits", out.credits);
  f.defaulted(3, "unlimited", out.unlimited);
  f.optional(4, "follow_ups_per_capture", out.follow_ups_per_capture);
  f.optional(5, "follow_ups_this_week", out.follow_ups_this_week);
  // Tested after all fields were read, so a partly filled struct is never returned.
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<UsageRow> read_usage_row(const json& value) {
  Fields f(value, "UsageRow", 4, 2);
  UsageRow out;
  f.required(0, "label", out.label);
  f.required(1, "value", out.value);
  f.optional(2, "used", out.used);
  f.optional(3, "limit", out.limit);
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<UsageReport> read_usage_report(const json& value) {
  // Only plan is required, so a document holding nothing but a plan still reads. The limits and
  // the cap are optional rather than defaulted, which keeps "no limit given" distinct from a limit
  // of zero.
  Fields f(value, "UsageReport", 14, 1);
  UsageReport out;
  f.required(0, "plan", out.plan);
  f.defaulted(1, "analyses_24h", out.analyses_24h);
  f.optional(2, "analyses_24h_limit", out.analyses_24h_limit);
  f.defaulted(3, "analyses_30d", out.analyses_30d);
  f.optional(4, "analyses_30d_limit", out.analyses_30d_limit);
  f.defaulted(5, "credits_this_cycle", out.credits_this_cycle);
  f.optional(6, "credits_cycle_cap", out.credits_cycle_cap);
  f.defaulted(7, "credits_remaining", out.credits_remaining);
  f.defaulted(8, "follow_ups_per_capture", out.follow_ups_per_capture);
  f.defaulted(9, "heading", out.heading);
  f.defaulted(10, "summary", out.summary);
  // Each element goes through read_usage_row by way of the convert overload for lists of rows.
  f.defaulted(11, "rows", out.rows);
  f.defaulted(12, "note", out.note);
  f.defaulted(13, "unlimited", out.unlimited);
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<DeviceRecord> read_device_record(const json& value) {
  // The second number is 4, not 1, although id alone is required: in an array the name and both
  // times are read as nullable and take up positions 1 to 3.
  Fields f(value, "DeviceRecord", 5, 4);
  DeviceRecord out;
  f.required(0, "id", out.id);
  if (value.is_array()) {
    f.nullable(1, "name", out.name);
    f.nullable(2, "added", out.added);
    f.nullable(3, "last_used", out.last_used);
  } else {
    f.optional(1, "name", out.name);
    f.optional(2, "added", out.added);
    f.optional(3, "last_used", out.last_used);
  }
  f.defaulted(4, "current", out.current);
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<DeviceList> read_device_list(const json& value) {
  Fields f(value, "DeviceList", 2, 2);
  DeviceList out;
  // Uses the convert overload for lists of device records.
  f.required(0, "devices", out.devices);
  f.required(1, "limit", out.limit);
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<BillingSummary> read_billing_summary(const json& value) {
  // Only subscribed is required; the other three stay unset for an account without those details.
  Fields f(value, "BillingSummary", 4, 1);
  BillingSummary out;
  f.required(0, "subscribed", out.subscribed);
  f.optional(1, "plan", out.plan);
  f.optional(2, "status", out.status);
  f.optional(3, "current_period_end", out.current_period_end);
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<Turn> read_turn(const json& value) {
  Fields f(value, "Turn", 3, 2);
  Turn out;
  // The question comes before the required answer, so the array form reads it as nullable, as with
  // the account's email.
  if (value.is_array()) {
    f.nullable(0, "question", out.question);
  } else {
    f.optional(0, "question", out.question);
  }
  f.required(1, "answer", out.answer);
  f.optional(2, "signature", out.signature);
  if (!f.ok()) return fail(f.error());
  return out;
}

TextResult<AccountStatus> read_account_status(std::string_view text) {
  // A lambda is needed because the reader's name is overloaded for text and JSON, and a bare
  // overloaded name cannot be deduced as a Reader.
  return from_text<AccountStatus>(text, [](const json& v) { return read_account_status(v); });
}
TextResult<UsageReport> read_usage_report(std::string_view text) {
  return from_text<UsageReport>(text, [](const json& v) { return read_usage_report(v); });
}
TextResult<DeviceList> read_device_list(std::string_view text) {
  return from_text<DeviceList>(text, [](const json& v) { return read_device_list(v); });
}
TextResult<BillingSummary> read_billing_summary(std::string_view text) {
  return from_text<BillingSummary>(text, [](const json& v) { return read_billing_summary(v); });
}
TextResult<Turn> read_turn(std::string_view text) {
  return from_text<Turn>(text, [](const json& v) { return read_turn(v); });
}

// Unset fields are left out here rather than written as null: a turn with only the answer "x"
// becomes {"answer": "x"}.
ordered_json write_turn(const Turn& turn) {
  ordered_json out = ordered_json::object();
  if (turn.question) out["question"] = *turn.question;
  out["answer"] = turn.answer;
  if (turn.signature) out["signature"] = *turn.signature;
  return out;
}

ordered_json write_weekly_follow_ups(const WeeklyFollowUps& weekly) {
  // Starts as null and turns into an object on the first key assignment; ordered_json then keeps
  // the keys in the order they are assigned.
  ordered_json out;
  out["remaining"] = weekly.remaining;
  out["resets_at"] = weekly.resets_at;
  return out;
}

ordered_json write_usage_row(const UsageRow& row) {
  ordered_json out;
  out["label"] = row.label;
  out["value"] = row.value;
  out["used"] = opt(row.used);
  out["limit"] = opt(row.limit);
  return out;
}

ordered_json write_usage_report(const UsageReport& r) {
  ordered_json out;
  out["plan"] = r.plan;
  out["analyses_24h"] = r.analyses_24h;
  out["analyses_24h_limit"] = opt(r.analyses_24h_limit);
  out["analyses_30d"] = r.analyses_30d;
  out["analyses_30d_limit"] = opt(r.analyses_30d_limit);
  out["credits_this_cycle"] = r.credits_this_cycle;
  out["credits_cycle_cap"] = opt(r.credits_cycle_cap);
  out["credits_remaining"] = r.credits_remaining;
  out["follow_ups_per_capture"] = r.follow_ups_per_capture;
  out["heading"] = r.heading;
  out["summary"] = r.summary;
  // Set to an array before the loop so that an empty list is written as [] and not as null.
  out["rows"] = ordered_json::array();
  for (const auto& row : r.rows) out["rows"].push_back(write_usage_row(row));
  out["note"] = r.note;
  out["unlimited"] = r.unlimited;
  return out;
}

ordered_json write_device_record(const DeviceRecord& d) {
  ordered_json out;
  out["id"] = d.id;
  out["name"] = opt(d.name);
  out["added"] = opt(d.added);
  out["last_used"] = opt(d.last_used);
  out["current"] = d.current;
  return out;
}

ordered_json write_device_list(const DeviceList& list) {
  ordered_json out;
  // As with the report's rows, this makes an empty list come out as [].
  out["devices"] = ordered_json::array();
  for (const auto& d : list.devices) out["devices"].push_back(write_device_record(d));
  out["limit"] = list.limit;
  return out;
}

ordered_json write_account_status(const AccountStatus& s) {
  ordered_json out;
  out["email"] = opt(s.email);
  out["plan"] = s.plan;
  out["credits"] = s.credits;
  out["unlimited"] = s.unlimited;
  out["follow_ups_per_capture"] = opt(s.follow_ups_per_capture);
  // A nested document has its own writer, so opt is not used; an unset one is still written as
  // null.
  out["follow_ups_this_week"] =
      s.follow_ups_this_week ? write_weekly_follow_ups(*s.follow_ups_this_week) : ordered_json(nullptr);
  return out;
}

// Writes all four keys, with null for the details that are unset.
ordered_json write_billing_summary(const BillingSummary& b) {
  ordered_json out;
  out["subscribed"] = b.subscribed;
  out["plan"] = opt(b.plan);
  out["status"] = opt(b.status);
  out["current_period_end"] = opt(b.current_period_end);
  return out;
}

}  // namespace borvix::client
