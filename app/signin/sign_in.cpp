/*
 * Carries a sign-in from the page address through the returned link to a saved token, and undoes
 * it at sign-out. A link's token is extracted, weighed against the one in use and then handed to
 * `save_sign_in_token_with`, which checks it with the service before storing it. The pending time,
 * guarded by its own mutex, records that a sign-in was started here and lets a link replace an
 * existing token for a limited period. Signing in and signing out both end by broadcasting the
 * account change.
 */
#include "app/signin/sign_in.hpp"

#include <algorithm>
#include <mutex>

#include "app/ask/conversation.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/ask/panel_events.hpp"
#include "app/core/main_thread_closures.hpp"
#include "app/core/settings_store.hpp"
#include "app/settings/settings_state.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

// ---- the pending sign-in ----

namespace {
std::mutex g_pending_mutex;
std::optional<std::chrono::steady_clock::time_point> g_pending_since;
}  // namespace

// Starting again replaces the earlier time, so the window is counted from the latest start.
void note_sign_in_started(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(g_pending_mutex);
  g_pending_since = now;
}

// The caller supplies the time. One earlier than the start counts as not pending, and the exact
// end of the window still counts as pending.
bool sign_in_pending(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(g_pending_mutex);
  return g_pending_since && now >= *g_pending_since && now - *g_pending_since <= kSignInPendingWindow;
}

void clear_sign_in_pending() {
  std::lock_guard lock(g_pending_mutex);
  g_pending_since.reset();
}

// ---- pages ----

namespace {
// Bases may be configured with or without a final slash; removing it avoids a double slash before
// the path.
std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}
}  // namespace

// A loopback service serves its own sign-in page, so the address is built on the API base there
// and on the site base elsewhere. The device text is added as given, without escaping.
std::string sign_in_page_url(std::string_view api_base, std::string_view site_base, std::string_view device) {
  if (client::is_loopback_url(api_base)) {
    return std::string(without_trailing_slashes(api_base)) + "/signin?device=" + std::string(device);
  }
  return std::string(without_trailing_slashes(site_base)) + "/authorize?device=" + std::string(device);
}

std::string email_sign_in_page_url(std::string_view api_base, std::string_view device) {
  return std::string(without_trailing_slashes(api_base)) + "/signin?device=" + std::string(device);
}

// ---- saving a token ----

TextResult<std::string> save_sign_in_token(shell::AppHandle& app, std::string_view token) {
  return save_sign_in_token_with(app, token, client_config_for(""));
}

TextResult<std::string> save_sign_in_token_with(shell::AppHandle& app, std::string_view token,
                                                client::ClientConfig config) {
  std::string trimmed = text::trim_copy(token);
  if (trimmed.empty()) return fail(kPasteTokenMessage);
  // No token holds anything but visible ASCII; one that does goes nowhere and
  // is refused as the service refuses a wrong token.
  if (!client::is_token_text(trimmed)) {
    return fail(client::client_error_message(client::ClientError::api(client::default_api_error(401))));
  }
  // Overrides any token the caller's configuration holds, so the check below and the transport
  // built later both use the new one.
  config.token = trimmed;
  auto checker = client::build_service_client(config);
  if (!checker) return fail(client::client_error_message(checker.error()));
  // The service is asked before anything is written, so a token it rejects leaves the stored
  // sign-in untouched.
  auto status = client::fetch_account_status(*checker);
  if (!status) return fail(client::client_error_message(status.error()));

  // The token file is private to the user and replaced whole.
  auto saved = write_text_setting("token", trimmed, "no config directory to save the token in");
  // The token was good but is not kept: the transport isn't rebuilt, so the app goes on with the
  // client it had.
  if (!saved) return fail("Signed in, but the token could not be saved: " + saved.error());
  {
    auto& record = refused_token_record();
    std::lock_guard lock(record.mutex);
    // A token that was refused earlier and has now been accepted must lose that mark, or captures
    // would stay blocked. A record about a different token is left alone.
    if (record.token && *record.token == trimmed) record.token.reset();
  }
  // Comes after the save and the cleared record, so the broadcast that follows reports the new
  // token's standing.
  build_transport_with(app, std::move(config));
  broadcast_account_change(app);
  return status->email.value_or("your account");
}

// ---- links ----

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape that is incomplete or not hexadecimal is kept as written: "%41%zz" becomes "A%zz". A
// plus sign stays a plus. Decoded bytes that are not valid UTF-8 are replaced in the final
// conversion.
std::string percent_decode(std::string_view s) {
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(s[i]);
  }
  return text::from_u32(text::to_u32(bytes));
}
}  // namespace

// Takes the first "token" parameter that has a value, so a query of "token=&token=ab%2Bc" gives
// "ab+c". The name must match exactly.
std::optional<std::string> sign_in_link_token(std::string_view link) {
  auto q = link.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = link.substr(q + 1);
  while (true) {
    auto amp = query.find('&');
    // For the last parameter `amp` is npos, and `substr` then takes the rest of the query.
    std::string_view part = query.substr(0, amp);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == "token" && eq + 1 < part.size()) {
      return percent_decode(part.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string link_without_query(std::string_view link) { return std::string(link.substr(0, link.find('?'))); }

void accept_sign_in_link(shell::AppHandle& app, std::string_view link) {
  accept_sign_in_link_with(app, link, client_config_for(""));
}

void accept_sign_in_link_with(shell::AppHandle& app, std::string_view link, client::ClientConfig config) {
  auto token = sign_in_link_token(link);
  if (!token) {
    // The query may hold secrets of another kind; it stays out of the log.
    logf("ignoring a deep link with no token: {}", link_without_query(link));
    return;
  }
  // A link must not quietly switch this device to another account: replacing
  // the token in use (stored, from the environment or the development one)
  // needs a sign-in started from Borvix itself.
  auto in_use = current_sign_in_token();
  // The link's token is trimmed as it will be when saved, so stray white space doesn't make the
  // same token look new. With no token in use, or the same one, a link is accepted without a
  // pending sign-in.
  if (in_use && *in_use != text::trim(*token) && !sign_in_pending()) {
    log_line("ignoring a sign-in link that would replace this device's sign-in: no sign-in was started from Borvix");
    return;
  }
  auto result = save_sign_in_token_with(app, *token, std::move(config));
  // Success and failure use the same event, told apart by the "account" or "error" key.
  nlohmann::json payload = result ? nlohmann::json{{"account", *result}} : nlohmann::json{{"error", result.error()}};
  emit_to_window(app, "welcome", "borvix://signed-in", payload);
  emit_to_window(app, "settings", "borvix://signed-in", payload);
  if (!result) return;
  // Cleared on success alone, so after a failed attempt another link can still be accepted while
  // the window lasts.
  clear_sign_in_pending();
  broadcast_account_change(app);
  (void)post_show_main_window_after_sign_in(app);
}

// ---- signing out ----

void forget_sign_in(shell::AppHandle& app, bool show_welcome) {
  (void)remove_setting("token");
  // The stored token is removed before this, and the client, the allowance and the token records
  // tied to it follow, so nothing from the old account carries into what comes next.
  clear_service_client();
  clear_follow_up_allowance();
  clear_token_records();
  close_live_conversation(app);
  // A token can remain from the environment or the development setting. The transport is then
  // rebuilt with it, and the app stays signed in.
  if (auto remaining = current_sign_in_token()) build_transport(app, *remaining);
  // Without this mark the welcome counts as unfinished again.
  if (show_welcome) (void)remove_setting("onboarded");
  // Sent after the clean-up, so the settings window and the capture thread see the final state and
  // not a half-cleared one.
  broadcast_account_change(app);
  (void)post_notify_signed_out(app, show_welcome);
}

}  // namespace borvix::app
