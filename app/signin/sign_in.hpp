#pragma once
// Signing in (a pasted token or a sign-in link) and signing out.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "borvix/client/service_client.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr const char* kPasteTokenMessage = "Paste the token from the sign-in page.";
// How long a sign-in started from Borvix lets a link replace a stored token.
inline constexpr std::chrono::minutes kSignInPendingWindow{15};

// Checks the token with "/v1/me", stores it (0600) and installs a client for
// it. The account's e-mail, "your account", or the user's message. Blocks.
TextResult<std::string> save_sign_in_token(shell::AppHandle& app, std::string_view token);
// The same against the service `config` names (its token is replaced).
TextResult<std::string> save_sign_in_token_with(shell::AppHandle& app, std::string_view token,
                                                client::ClientConfig config);

// The token of a sign-in link: the first non-empty "token" value of its
// query, percent-decoded, invalid UTF-8 replaced. None without one.
std::optional<std::string> sign_in_link_token(std::string_view link);
// The link without its query, for diagnostics.
std::string link_without_query(std::string_view link);

// Handles a "borvix://" link: saves its token and tells the welcome and
// settings windows. Blocks.
void accept_sign_in_link(shell::AppHandle& app, std::string_view link);
void accept_sign_in_link_with(shell::AppHandle& app, std::string_view link, client::ClientConfig config);

// Removes the stored token and everything that belonged to it.
void forget_sign_in(shell::AppHandle& app, bool show_welcome);

// open_signin and open_email_signin call this as they open the browser; a
// link may replace a stored token only within kSignInPendingWindow of it.
void note_sign_in_started(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
bool sign_in_pending(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
void clear_sign_in_pending();

// The pages a sign-in opens for this device.
std::string sign_in_page_url(std::string_view api_base, std::string_view site_base, std::string_view device);
std::string email_sign_in_page_url(std::string_view api_base, std::string_view device);

}  // namespace borvix::app
