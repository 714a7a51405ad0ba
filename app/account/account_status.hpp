#pragma once
// The plan card's document: plan, credits, unlimited and, for the paid plan,
// whether a subscription stands behind it. Doubles as the account check.
#include <nlohmann/json.hpp>
#include <optional>

#include "borvix/client/documents.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// The only plan whose billing summary is asked for (compared byte for byte).
inline constexpr const char* kPaidPlan = "dovi";

// {"credits", "email", "plan", "subscribed", "unlimited"}; `subscribed` null
// means nothing is known about a subscription.
nlohmann::ordered_json account_status_document(const client::AccountStatus& status, std::optional<bool> subscribed);

// GET "/v1/me" (and "/v1/billing/summary" for the paid plan) with a copy of the
// installed client. Blocks; run it on the runtime.
TextResult<nlohmann::ordered_json> account_status(shell::AppHandle& app);

}  // namespace borvix::app
