#pragma once
// Buying a plan, managing the subscription and the account on the web site:
// each asks the service for a one-time address or code and opens the page in
// the user's browser.
#include <optional>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

inline constexpr const char* kDefaultCheckoutTerm = "monthly";

// application/x-www-form-urlencoded: unreserved bytes kept, space as "+",
// everything else as %XX.
std::string form_encode(std::string_view text);
// "/v1/checkout?term={term, form-encoded}".
std::string checkout_path(std::string_view term);
// The site base without trailing "/", then "/connect?code=" and the code as received.
std::string connect_url(std::string_view site_base, std::string_view code);

// Whether the service's address may go to the browser: an absolute https
// address, or http to a loopback host when `development` (a build whose API is
// on loopback). The normalised address, or none.
std::optional<std::string> openable_web_address(std::string_view address, bool development);

// Each blocks; run them on the runtime. Null-like success, or the page's text.
TextResult<void> start_checkout(shell::AppHandle& app, std::optional<std::string> term);
TextResult<void> open_billing_portal(shell::AppHandle& app);
TextResult<void> open_account_on_web(shell::AppHandle& app);

}  // namespace borvix::app
