#pragma once
// Settling the outcome of a signed-in request: recording whether the service
// accepted the token, and wording a failure, with a second look at "/v1/me"
// before telling the user to sign in again. These block; run them on the runtime.
#include <string>

#include "borvix/client/service_client.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

enum class TokenCheck { Accepted, Refused, CheckFailed };

inline constexpr const char* kSignInAgainMessage =
    "Borvix's server no longer accepts this device's sign-in. Sign in again from the Account section of Borvix's "
    "window.";

TokenCheck refresh_account_state(shell::AppHandle& app, const client::ServiceClient& client);
std::string explain_request_failure(shell::AppHandle& app, const client::ServiceClient& client,
                                    const client::ClientError& error);

// The value of a successful request (and the token noted as accepted), or the
// user's message for a failed one.
template <class T>
TextResult<T> call_signed_in(shell::AppHandle& app, const client::ServiceClient& client,
                             client::ClientResult<T> result);

void note_request_accepted(shell::AppHandle& app, const client::ServiceClient& client);

template <class T>
TextResult<T> call_signed_in(shell::AppHandle& app, const client::ServiceClient& client,
                             client::ClientResult<T> result) {
  if (result) {
    note_request_accepted(app, client);
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return fail(explain_request_failure(app, client, result.error()));
}

}  // namespace borvix::app
