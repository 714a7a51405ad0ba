/*
 * Works out the current sign-in token afresh whenever it is asked for, and keeps two mutex-guarded
 * records of what the service said about a token. The environment variable wins over the token
 * file, and the development token comes last. A record holds the token itself rather than a flag,
 * so a verdict stops applying as soon as the current token differs.
 */
#include "app/signin/token.hpp"

#include <atomic>
#include <functional>

#include "app/core/settings_store.hpp"
#include "app/settings/settings_state.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/client/loopback_host.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

// Built on first use and kept for the whole process, so the reference stays valid; lock its mutex
// before touching the token.
TokenRecord& refused_token_record() {
  static TokenRecord record;
  return record;
}

TokenRecord& web_limited_token_record() {
  static TokenRecord record;
  return record;
}

// Clearing needs a matching token: with "a" recorded, clearing "b" changes nothing and returns
// false, while setting "b" replaces "a" and returns true.
bool mark_token(std::optional<std::string>& record, std::string_view token, bool set) {
  if (record && *record == token) {
    if (set) return false;
    record.reset();
    return true;
  }
  if (!set) return false;
  record = std::string(token);
  return true;
}

bool api_is_loopback(std::string_view api_base) { return client::url_host_is_loopback(api_base); }

bool api_is_loopback() { return api_is_loopback(build::api_base_url); }

std::optional<std::string> development_token() {
  if (!api_is_loopback()) return std::nullopt;
  std::string token(build::dev_token_raw);
  if (token.empty()) return std::nullopt;
  return token;
}

namespace {
// A token that a header line could not carry as it is (a line break would
// start another line) is not used. Said once for each value met, never
// showing the value itself.
std::optional<std::string> usable(std::optional<std::string> token, const char* source,
                                  std::atomic<std::size_t>& last_refused) {
  if (!token || client::is_token_text(*token)) return token;
  // Just the latest hash is remembered, so the values A, A, B, A log three times.
  const std::size_t seen = std::hash<std::string>{}(*token);
  if (last_refused.exchange(seen) != seen) logf("{} holds characters a sign-in token cannot have; it is not used", source);
  return std::nullopt;
}

std::optional<std::string> stored_or_env_token() {
  // One hash per source: with a shared one, a bad variable and a bad file would displace each
  // other and both be logged on every call.
  static std::atomic<std::size_t> env_refused{0}, file_refused{0};
  if (auto env = usable(env_nonempty("BORVIX_TOKEN"), "BORVIX_TOKEN", env_refused)) return env;
  return usable(read_config_file("token"), "the token file", file_refused);
}
}  // namespace

std::optional<std::string> current_sign_in_token() {
  if (auto token = stored_or_env_token()) return token;
  return development_token();
}

bool uses_development_token() { return !stored_or_env_token() && api_is_loopback(); }

void note_token_refused(shell::AppHandle& app, std::string_view token, bool refused) {
  bool changed;
  {
    auto& record = refused_token_record();
    std::lock_guard lock(record.mutex);
    changed = mark_token(record.token, token, refused);
  }
  // Sent after the lock is released: a listener that asks token_is_refused would lock this same
  // non-recursive mutex.
  if (changed) broadcast_account_change(app);
}

namespace {
bool record_holds(TokenRecord& record, const std::string& token) {
  std::lock_guard lock(record.mutex);
  return record.token && *record.token == token;
}
}  // namespace

bool token_is_refused() {
  auto token = current_sign_in_token();
  if (!token) return false;
  return record_holds(refused_token_record(), *token);
}

bool token_is_web_limited() {
  auto token = current_sign_in_token();
  if (!token) return false;
  return record_holds(web_limited_token_record(), *token);
}

void clear_token_records() {
  {
    // The inner scope frees this mutex before the second is taken, so the two are not held
    // together here.
    auto& record = refused_token_record();
    std::lock_guard lock(record.mutex);
    record.token.reset();
  }
  auto& record = web_limited_token_record();
  std::lock_guard lock(record.mutex);
  record.token.reset();
}

}  // namespace borvix::app
