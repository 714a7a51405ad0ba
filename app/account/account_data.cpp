/*
 * Downloads or deletes the account's data with the signed-in token and works out what a refusal
 * means for that token. Both operations send their request through account_request and hand the
 * outcome to settle_account_data_request, which updates the token's web-limited mark and picks the
 * user's message. Only a settled success goes on to the local step, writing the file or signing
 * out. The mark is shared state, changed under its record's mutex.
 */
#include "app/account/account_data.hpp"

#include "app/account/account_texts.hpp"
#include "app/account/export_file.hpp"
#include "app/core/open_with_shell.hpp"
#include "app/core/settings_store.hpp"
#include "app/settings/settings_state.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/sign_in.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {

// The export holds everything the service keeps about the account, so it may
// run far past the limit of the service's other answers.
constexpr std::size_t kMaxExportBody = 64u * 1024 * 1024;

// A URL that cannot be built ends the call with nothing sent. Answers are held to kMaxResponseBody
// unless the caller passes its own limit, as the export does.
client::ClientResult<std::string> account_request(const client::ServiceClient& service, const char* method,
                                                  std::string_view path,
                                                  std::size_t max_body = client::kMaxResponseBody) {
  auto url = client::endpoint_url(service, path);
  if (!url) return tl::unexpected(url.error());
  client::HttpRequest request;
  request.max_body = max_body;
  request.method = method;
  request.url = std::move(*url);
  client::add_bearer(request, service);
  return client::send_request(service, request);
}

// Sets or clears this token's web-limited mark; the broadcast goes out after
// the record's lock is released.
void mark_web_limited(shell::AppHandle& app, const std::string& token, bool limited) {
  bool changed = false;
  {
    auto& record = web_limited_token_record();
    std::lock_guard lock(record.mutex);
    changed = mark_token(record.token, token, limited);
  }
  if (changed) broadcast_account_change(app);
}

// The kind is tested first because api_error() belongs to an Api error; a failure of another kind,
// or another API code, is no refusal.
bool is_refusal(const client::ClientError& error) {
  return error.kind() == client::ClientError::Kind::Api &&
         error.api_error().code == client::ApiErrorCode::Unauthenticated;
}

}  // namespace

std::string web_limited_message(std::string_view site_base) {
  std::string host(site_base);
  // When the base does not parse or has no host, the message shows the base text as it was given.
  if (auto url = client::join_base_url(site_base, ""); url && !url->host.empty()) host = url->host;
  return "This device was signed in through " + host +
         ", which can capture but cannot download or delete your account's data. Press Sign in by email to unlock "
         "both. This device keeps its place on your account.";
}

TextResult<std::string> settle_account_data_request(shell::AppHandle& app, const client::ServiceClient& service,
                                                    client::ClientResult<std::string> outcome) {
  if (outcome) {
    mark_web_limited(app, service.token, false);
    note_request_accepted(app, service);
    return std::move(*outcome);
  }
  const auto& error = outcome.error();
  // Other failures say nothing about what the token may do, so the mark stays as it was and no
  // second check is made.
  if (!is_refusal(error)) return fail(client::client_error_message(error));
  switch (refresh_account_state(app, service)) {
    case TokenCheck::Accepted:
      // Good enough to capture, not to touch the account's data.
      mark_web_limited(app, service.token, true);
      return fail(web_limited_message(client::site_base_url()));
    case TokenCheck::Refused:
      return fail(kSignInAgainMessage);
    // The check gave no verdict on the token, so the mark is left alone and the first error is the
    // one reported.
    case TokenCheck::CheckFailed:
      break;
  }
  return fail(client::client_error_message(error));
}

TextResult<std::string> export_account(shell::AppHandle& app) {
  auto service = service_client();
  if (!service) return fail(kNotSignedInMessage);
  auto body = account_request(*service, "GET", "/v1/account/export", kMaxExportBody);
  // Turning a broken body into an error before settling keeps it from clearing the web-limited
  // mark and from reaching the file.
  if (body && !text::is_valid_utf8(*body))
    body = tl::unexpected(client::ClientError::unreadable("the export is not valid UTF-8"));
  auto settled = settle_account_data_request(app, *service, std::move(body));
  if (!settled) return fail(settled.error());

  auto folder = data_dir();
  // Without a folder this fails as NoFolder, so folder is known to hold a value where it is
  // dereferenced below.
  auto file = write_account_export(folder, *settled);
  if (!file) return fail(message(file.error()));
  // Showing the folder is a courtesy; the file is written either way.
  (void)open_with_shell(folder->string());
  return file->string();
}

TextResult<void> delete_account(shell::AppHandle& app) {
  auto service = service_client();
  if (!service) return fail(kNotSignedInMessage);
  auto done = settle_account_data_request(app, *service, account_request(*service, "DELETE", "/v1/account"));
  if (!done) return fail(done.error());
  // Reached only after the service accepted the deletion. The true starts the welcome again, where
  // forget_device passes false to keep it finished.
  forget_sign_in(app, true);
  return {};
}

}  // namespace borvix::app
