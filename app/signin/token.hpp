#pragma once
// The sign-in token: where it comes from (BORVIX_TOKEN, the "token" file, the
// development token of a loopback build) and the two records of what the
// service said about a token. Nothing caches the current token.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// A record of one token, guarded by its own mutex.
struct TokenRecord {
  std::mutex mutex;
  std::optional<std::string> token;
};

// The token the service last refused.
TokenRecord& refused_token_record();
// The token that may capture but not touch the account's data.
TokenRecord& web_limited_token_record();

// Marks or clears `token` in a record the caller has locked; true when the
// record changed.
bool mark_token(std::optional<std::string>& record, std::string_view token, bool set);

// True when the address's host is a loopback host (client::is_loopback_host).
bool api_is_loopback(std::string_view api_base);
bool api_is_loopback();  // the build's API base

// BORVIX_TOKEN, else the "token" file, else the development token when the
// build's API base is loopback. A variable or file holding anything but
// visible ASCII is logged (without its value) and passed over.
std::optional<std::string> current_sign_in_token();
// True only when neither BORVIX_TOKEN nor the "token" file gives a token and
// the API base is loopback.
bool uses_development_token();
// The development token; only builds whose API base is loopback have one.
std::optional<std::string> development_token();

// Records the service's verdict on `token` and broadcasts the account change
// when the record changed. Never called with a lock held.
void note_token_refused(shell::AppHandle& app, std::string_view token, bool refused);
// True when there is a current token and the service last refused exactly it.
bool token_is_refused();
// True when the current token is the one known to be limited to capturing.
bool token_is_web_limited();

// Empties both records (sign-out).
void clear_token_records();

}  // namespace borvix::app
