#pragma once
// The Usage section's report, passed through from the service with every
// absent member filled in.
#include <nlohmann/json.hpp>

#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// GET "/v1/usage"; the report's fourteen members in the service's order.
// Blocks; run it on the runtime.
TextResult<nlohmann::ordered_json> usage_status(shell::AppHandle& app);

}  // namespace borvix::app
