/*
 * Asks the service for a browser address or a hand-off code and opens the resulting page.
 * post_for_member sends the request and extracts one string; for checkout and the portal,
 * web_address_from then decides whether that string may be opened. The outcome passes through
 * call_signed_in before the browser is involved, so an error at an earlier step means no page is
 * opened.
 */
#include "app/account/web_pages.hpp"

#include <fmt/format.h>

#include "app/account/account_texts.hpp"
#include "app/core/open_with_shell.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "borvix/client/loopback_host.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/json.hpp"

namespace borvix::app {

namespace {

// POST with no body; the named string member of the JSON answer.
client::ClientResult<std::string> post_for_member(const client::ServiceClient& service, std::string_view path,
                                                  std::string_view member, std::string_view missing) {
  auto url = client::endpoint_url(service, path);
  if (!url) return tl::unexpected(url.error());
  client::HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  client::add_bearer(request, service);
  auto body = client::send_request(service, request);
  if (!body) return tl::unexpected(body.error());
  // Text that is not JSON is reported with the parser's message; valid JSON without the wanted
  // string is reported with the caller's missing text.
  auto value = json::read_strict(*body);
  if (!value) return tl::unexpected(client::ClientError::unreadable(json::message(value.error())));
  if (!value->is_object()) return tl::unexpected(client::ClientError::unreadable(std::string(missing)));
  auto found = value->find(std::string(member));
  if (found == value->end() || !found->is_string())
    return tl::unexpected(client::ClientError::unreadable(std::string(missing)));
  return found->get<std::string>();
}

// An address the service handed out for the browser, checked before it is opened.
client::ClientResult<std::string> web_address_from(client::ClientResult<std::string> answer, std::string_view missing) {
  // A request error passes through unchanged, so call_signed_in still sees what kind it was.
  if (!answer) return answer;
  auto address = openable_web_address(*answer, api_is_loopback());
  if (!address) return tl::unexpected(client::ClientError::unreadable(std::string(missing)));
  return std::move(*address);
}

TextResult<void> open_page(const TextResult<std::string>& address) {
  if (!address) return fail(address.error());
  return open_with_shell(*address);
}

// Plain ASCII ranges are used because isalnum depends on the locale and could let other bytes
// through unencoded.
bool is_form_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '*';
}

}  // namespace

// Works byte by byte: "a b&c" becomes "a+b%26c", and a two-byte UTF-8 letter becomes two escapes,
// such as "%C3%A9". A tilde is not in the kept set, so it comes out as "%7E".
std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_form_unreserved(c))
      out.push_back(static_cast<char>(c));
    else if (c == ' ')
      out.push_back('+');
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Encoding keeps the term a single parameter: "a&b" gives "term=a%26b", not a second parameter
// named b.
std::string checkout_path(std::string_view term) { return "/v1/checkout?term=" + form_encode(term); }

std::string connect_url(std::string_view site_base, std::string_view code) {
  while (site_base.ends_with('/')) site_base.remove_suffix(1);
  // With its trailing slashes gone, a base ending in "//" still gets exactly one slash before
  // "connect".
  return std::string(site_base) + "/connect?code=" + std::string(code);
}

std::optional<std::string> openable_web_address(std::string_view address, bool development) {
  // Only the URL parser's view counts: no relative paths, no other schemes,
  // and no text that would parse differently in the browser.
  if (address.empty() || address.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  auto url = client::join_base_url(address, "");
  if (!url || url->host.empty()) return std::nullopt;
  // The parser's text is returned, not the input, so what was checked is what gets opened.
  if (url->scheme == "https") return url->text;
  // Plain http needs both conditions: a loopback host is turned down when development is false,
  // and another host is turned down either way.
  if (url->scheme == "http" && development && client::is_loopback_host(url->host)) return url->text;
  return std::nullopt;
}

TextResult<void> start_checkout(shell::AppHandle& app, std::optional<std::string> term) {
  auto service = service_client();
  if (!service) return fail(kSignInBeforeSubscribingMessage);
  constexpr std::string_view missing = "checkout returned no URL";
  // One text serves both failures, an answer without "url" and an address that may not be opened.
  auto answer = web_address_from(
      post_for_member(*service, checkout_path(term.value_or(kDefaultCheckoutTerm)), "url", missing), missing);
  // The request has already run by now; call_signed_in is given its outcome, not the call to make.
  return open_page(call_signed_in(app, *service, std::move(answer)));
}

TextResult<void> open_billing_portal(shell::AppHandle& app) {
  auto service = service_client();
  if (!service) return fail(kSignInFirstMessage);
  constexpr std::string_view missing = "the portal returned no URL";
  auto answer = web_address_from(post_for_member(*service, "/v1/billing/portal", "url", missing), missing);
  return open_page(call_signed_in(app, *service, std::move(answer)));
}

TextResult<void> open_account_on_web(shell::AppHandle& app) {
  auto service = service_client();
  if (!service) return fail(kSignInFirstMessage);
  auto code =
      call_signed_in(app, *service, post_for_member(*service, "/v1/site-code", "code", "no hand-off code came back"));
  if (!code) return fail(code.error());
  // The service supplies only the code and the address is built on the app's own site base, so
  // openable_web_address is not consulted.
  return open_with_shell(connect_url(client::site_base_url(), *code));
}

}  // namespace borvix::app
