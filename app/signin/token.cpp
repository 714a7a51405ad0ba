#include "app/signin/token.hpp"

#include "app/core/settings_store.hpp"
#include "app/settings/settings_state.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/common/env.hpp"

namespace borvix::app {

TokenRecord& refused_token_record() {
  static TokenRecord record;
  return record;
}

TokenRecord& web_limited_token_record() {
  static TokenRecord record;
  return record;
}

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

bool api_is_loopback(std::string_view api_base) {
  for (std::string_view host : {"//localhost", "//127.0.0.1", "//[::1]"}) {
    if (api_base.find(host) != std::string_view::npos) return true;
  }
  return false;
}

bool api_is_loopback() { return api_is_loopback(build::api_base_url); }

std::optional<std::string> development_token() {
  if (!api_is_loopback()) return std::nullopt;
  std::string token(build::dev_token_raw);
  if (token.empty()) return std::nullopt;
  return token;
}

namespace {
std::optional<std::string> stored_or_env_token() {
  if (auto env = env_nonempty("BORVIX_TOKEN")) return env;
  return read_config_file("token");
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
    auto& record = refused_token_record();
    std::lock_guard lock(record.mutex);
    record.token.reset();
  }
  auto& record = web_limited_token_record();
  std::lock_guard lock(record.mutex);
  record.token.reset();
}

}  // namespace borvix::app
