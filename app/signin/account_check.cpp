/*
 * Keeps the record of refused tokens current from the outcome of requests, and chooses the user's
 * message when one fails. A request that reports an unauthenticated caller is checked once more
 * against the account status before the user is asked to sign in again.
 */
#include "app/signin/account_check.hpp"

#include "app/signin/token.hpp"

namespace borvix::app {

using client::ApiErrorCode;
using client::ClientError;

// The note is about the token this client carries, which may no longer be the current one.
void note_request_accepted(shell::AppHandle& app, const client::ServiceClient& client) {
  note_token_refused(app, client.token, false);
}

TokenCheck refresh_account_state(shell::AppHandle& app, const client::ServiceClient& client) {
  auto status = client::fetch_account_status(client);
  if (status) {
    note_token_refused(app, client.token, false);
    return TokenCheck::Accepted;
  }
  // Just an Unauthenticated answer marks the token as refused. A network failure or another
  // service error says nothing about the token, so the earlier record stays as it was.
  const ClientError& e = status.error();
  if (e.kind() == ClientError::Kind::Api && e.api_error().code == ApiErrorCode::Unauthenticated) {
    note_token_refused(app, client.token, true);
    return TokenCheck::Refused;
  }
  return TokenCheck::CheckFailed;
}

std::string explain_request_failure(shell::AppHandle& app, const client::ServiceClient& client,
                                    const ClientError& error) {
  bool unauthenticated =
      error.kind() == ClientError::Kind::Api && error.api_error().code == ApiErrorCode::Unauthenticated;
  if (!unauthenticated) return client::client_error_message(error);
  // If the second look accepts the token or can't be completed, the user sees the original error.
  // One stray refusal therefore doesn't send them to sign in again.
  if (refresh_account_state(app, client) == TokenCheck::Refused) return kSignInAgainMessage;
  return client::client_error_message(error);
}

}  // namespace borvix::app
