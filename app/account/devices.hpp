#pragma once
// The Devices card: listing the account's computers (which also announces
// this one) and forgetting one of them.
#include <cstdint>
#include <nlohmann/json.hpp>

#include "borvix/client/documents.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// True when the announced list names `id` as the computer that asked.
bool is_this_computer(const client::DeviceList& announced, std::int64_t id);

// POST "/v1/devices" with this device's identifier and name; the list as
// {"devices": [{"id", "name", "added", "last_used", "current"}], "limit"}.
// Blocks; run it on the runtime.
TextResult<nlohmann::ordered_json> list_devices(shell::AppHandle& app);

// Announces, then POST "/v1/devices/forget" {"id"}; signs this computer out
// (keeping the welcome finished) when the announced list marked `id` as the
// current one. The list after the removal. Blocks.
TextResult<nlohmann::ordered_json> forget_device(shell::AppHandle& app, std::int64_t id);

}  // namespace borvix::app
