#pragma once
// The service's JSON documents and the archive's Turn record. Reading is strict:
// duplicate keys, fractions, out-of-range numbers and wrong types refuse the
// whole document; an array in field order is accepted as well as an object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "borvix/common/result.hpp"

namespace borvix::client {

struct WeeklyFollowUps {
  std::uint32_t remaining = 0;
  std::uint64_t resets_at = 0;  // Unix seconds
  friend bool operator==(const WeeklyFollowUps&, const WeeklyFollowUps&) = default;
};

struct AccountStatus {
  std::optional<std::string> email;
  std::string plan;
  std::uint32_t credits = 0;
  bool unlimited = false;
  std::optional<std::uint32_t> follow_ups_per_capture;
  std::optional<WeeklyFollowUps> follow_ups_this_week;
  friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

struct UsageRow {
  std::string label;
  std::string value;
  std::optional<std::uint32_t> used;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const UsageRow&, const UsageRow&) = default;
};

struct UsageReport {
  std::string plan;
  std::uint32_t analyses_24h = 0;
  std::optional<std::uint32_t> analyses_24h_limit;
  std::uint32_t analyses_30d = 0;
  std::optional<std::uint32_t> analyses_30d_limit;
  std::uint32_t credits_this_cycle = 0;
  std::optional<std::uint32_t> credits_cycle_cap;
  std::uint32_t credits_remaining = 0;
  std::uint32_t follow_ups_per_capture = 0;
  std::string heading;
  std::string summary;
  std::vector<UsageRow> rows;
  std::string note;
  bool unlimited = false;
  friend bool operator==(const UsageReport&, const UsageReport&) = default;
};

struct DeviceRecord {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> added;
  std::optional<std::string> last_used;
  bool current = false;
  friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

struct DeviceList {
  std::vector<DeviceRecord> devices;
  std::uint32_t limit = 0;
  friend bool operator==(const DeviceList&, const DeviceList&) = default;
};

struct BillingSummary {
  bool subscribed = false;
  std::optional<std::string> plan;
  std::optional<std::string> status;
  std::optional<std::string> current_period_end;
  friend bool operator==(const BillingSummary&, const BillingSummary&) = default;
};

struct Turn {
  std::optional<std::string> question;
  std::string answer;
  std::optional<std::string> signature;
  friend bool operator==(const Turn&, const Turn&) = default;
};

// Readers from whole JSON text; the error is the reader's message, naming the
// expected shape ("struct UsageReport", "struct UsageReport with 14 elements").
TextResult<AccountStatus> read_account_status(std::string_view text);
TextResult<UsageReport> read_usage_report(std::string_view text);
TextResult<DeviceList> read_device_list(std::string_view text);
TextResult<BillingSummary> read_billing_summary(std::string_view text);
TextResult<Turn> read_turn(std::string_view text);

// Readers from parsed values (documents nested in others, stored records).
TextResult<AccountStatus> read_account_status(const nlohmann::json& value);
TextResult<UsageReport> read_usage_report(const nlohmann::json& value);
TextResult<UsageRow> read_usage_row(const nlohmann::json& value);
TextResult<DeviceList> read_device_list(const nlohmann::json& value);
TextResult<DeviceRecord> read_device_record(const nlohmann::json& value);
TextResult<BillingSummary> read_billing_summary(const nlohmann::json& value);
TextResult<WeeklyFollowUps> read_weekly_follow_ups(const nlohmann::json& value);
TextResult<Turn> read_turn(const nlohmann::json& value);

// Plain strings read as JSON text (they would otherwise also convert to a
// JSON string value).
#define BORVIX_TEXT_READER(T, name)                                                    \
  inline TextResult<T> name(const char* text) { return name(std::string_view(text)); } \
  inline TextResult<T> name(const std::string& text) { return name(std::string_view(text)); }
BORVIX_TEXT_READER(AccountStatus, read_account_status)
BORVIX_TEXT_READER(UsageReport, read_usage_report)
BORVIX_TEXT_READER(DeviceList, read_device_list)
BORVIX_TEXT_READER(BillingSummary, read_billing_summary)
BORVIX_TEXT_READER(Turn, read_turn)
#undef BORVIX_TEXT_READER

// Written forms, keys in the order of the documents' fields.
nlohmann::ordered_json write_turn(const Turn& turn);  // absent question/signature left out
nlohmann::ordered_json write_usage_report(const UsageReport& report);  // absent values as null
nlohmann::ordered_json write_usage_row(const UsageRow& row);
nlohmann::ordered_json write_device_list(const DeviceList& list);
nlohmann::ordered_json write_device_record(const DeviceRecord& record);
nlohmann::ordered_json write_account_status(const AccountStatus& status);
nlohmann::ordered_json write_billing_summary(const BillingSummary& summary);
nlohmann::ordered_json write_weekly_follow_ups(const WeeklyFollowUps& weekly);

}  // namespace borvix::client
