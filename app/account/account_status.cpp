/*
 * Fetches the account's state, updates what the app remembers about the token and the follow-up
 * allowance, and builds the plan card's JSON. A second request, for billing, is made only on the
 * paid plan and cannot fail the command.
 */
#include "app/account/account_status.hpp"

#include "app/account/account_texts.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "borvix/client/service_client.hpp"

namespace borvix::app {

nlohmann::ordered_json account_status_document(const client::AccountStatus& status, std::optional<bool> subscribed) {
  nlohmann::ordered_json out;
  out["credits"] = status.credits;
  // An absent email is written as null, so the key is there either way.
  out["email"] = status.email ? nlohmann::ordered_json(*status.email) : nlohmann::ordered_json(nullptr);
  out["plan"] = status.plan;
  // Three states reach the window: true, false, and null when no billing answer was obtained.
  out["subscribed"] = subscribed ? nlohmann::ordered_json(*subscribed) : nlohmann::ordered_json(nullptr);
  out["unlimited"] = status.unlimited;
  return out;
}

TextResult<nlohmann::ordered_json> account_status(shell::AppHandle& app) {
  auto service = service_client();
  if (!service) return fail(kNotSignedInMessage);

  auto status = client::fetch_account_status(*service);
  if (!status) {
    const auto& error = status.error();
    // This request is itself the account check: no second look at "/v1/me".
    if (error.kind() == client::ClientError::Kind::Api &&
        error.api_error().code == client::ApiErrorCode::Unauthenticated) {
      // Only a refusal marks the token; after a failure of another kind, the last noted state
      // stands.
      note_token_refused(app, service->token, true);
      return fail(kSignInAgainMessage);
    }
    return fail(client::client_error_message(error));
  }
  note_token_refused(app, service->token, false);
  record_follow_up_allowance(app, status->follow_ups_per_capture, status->follow_ups_this_week);

  // Whatever goes wrong with the summary only leaves the subscription unknown.
  std::optional<bool> subscribed;
  // On another plan the summary is not requested and subscribed stays empty, hence null in the
  // document.
  if (status->plan == kPaidPlan) {
    if (auto summary = client::fetch_billing_summary(*service)) subscribed = summary->subscribed;
  }
  return account_status_document(*status, subscribed);
}

}  // namespace borvix::app
