/*
 * Translates service failures between wire JSON, HTTP statuses, typed errors and readable text.
 * One table ties each ApiErrorCode to its names and default message, and the lookups in both
 * directions scan it. read_api_error is the entry point for a failed response: it prefers the
 * error document in the body and falls back to the status. The resulting ClientError can then be
 * rendered with technical detail or as a plain sentence for the user.
 */
#include "borvix/client/errors.hpp"

#include "json_fields.hpp"

namespace borvix::client {

namespace {
struct CodeRow {
  ApiErrorCode code;
  std::string_view name;
  std::string_view wire;
  std::string_view message;
};
// A new code needs a row here, otherwise row() reports it as Internal and its wire name is not
// recognised. The string views refer to literals, so the views handed out stay valid for the whole
// run.
constexpr CodeRow kCodes[] = {
    {ApiErrorCode::Unauthenticated, "Unauthenticated", "unauthenticated", "Sign in to use Borvix."},
    {ApiErrorCode::OutOfCredits, "OutOfCredits", "out_of_credits", "You're out of credits."},
    {ApiErrorCode::PayloadTooLarge, "PayloadTooLarge", "payload_too_large",
     "That selection was too large to send. Try a smaller region."},
    {ApiErrorCode::UnsupportedContent, "UnsupportedContent", "unsupported_content",
     "Borvix could not send that capture. Try updating."},
    {ApiErrorCode::ProviderUnavailable, "ProviderUnavailable", "provider_unavailable",
     "Borvix is briefly unavailable. Try again."},
    {ApiErrorCode::ProviderRefused, "ProviderRefused", "provider_refused",
     "The model declined to answer this capture."},
    {ApiErrorCode::AlreadyRegistered, "AlreadyRegistered", "already_registered",
     "There's already an account for that address."},
    {ApiErrorCode::RateLimited, "RateLimited", "rate_limited", "Too many attempts. Wait a few minutes and try again."},
    {ApiErrorCode::Internal, "Internal", "internal", "Something went wrong. Try again."},
};
const CodeRow& row(ApiErrorCode code) {
  for (const auto& r : kCodes) {
    if (r.code == code) return r;
  }
  // Index 8 is the Internal row, the last of nine. Inserting or removing a row before it means
  // changing this index too.
  return kCodes[8];
}
}  // namespace

std::string_view api_error_code_name(ApiErrorCode code) { return row(code).name; }
std::string_view api_error_code_wire(ApiErrorCode code) { return row(code).wire; }
std::string_view default_api_message(ApiErrorCode code) { return row(code).message; }

// Unknown wire names become Internal instead of failing, so a code this client does not know still
// yields a usable error.
ApiErrorCode read_api_error_code(std::string_view wire) {
  for (const auto& r : kCodes) {
    if (r.wire == wire) return r.code;
  }
  return ApiErrorCode::Internal;
}

// Only a value that is not a string gives nullopt; an unrecognised string still gives Internal.
std::optional<ApiErrorCode> api_error_code_from_content(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return read_api_error_code(value.get_ref<const std::string&>());
}

// ProviderRefused has no status here, so it can only come from an error document. Unlisted
// statuses, such as 500, become Internal.
ApiErrorCode api_error_code_for_status(long status) {
  switch (status) {
    case 401:
      return ApiErrorCode::Unauthenticated;
    case 402:
      return ApiErrorCode::OutOfCredits;
    case 409:
      return ApiErrorCode::AlreadyRegistered;
    case 413:
      return ApiErrorCode::PayloadTooLarge;
    case 415:
    case 422:
      return ApiErrorCode::UnsupportedContent;
    case 429:
      return ApiErrorCode::RateLimited;
    case 502:
    case 503:
    case 504:
      return ApiErrorCode::ProviderUnavailable;
    default:
      return ApiErrorCode::Internal;
  }
}

ApiError default_api_error(long status) {
  ApiErrorCode code = api_error_code_for_status(status);
  return ApiError{code, std::string(default_api_message(code)), false};
}

TextResult<ApiError> read_api_error_content(const nlohmann::json& value) {
  // Three fields, of which an array must supply at least the first two. The numbers passed below
  // are the positions in that array form: code, message, upgrade.
  detail::Fields f(value, "ApiError", 3, 2);
  ApiError out;
  std::string code;
  f.required(0, "code", code);
  f.required(1, "message", out.message);
  f.defaulted(2, "upgrade", out.upgrade);
  // Checked once after all the reads, since Fields remembers the first failure.
  if (!f.ok()) return fail(f.error());
  out.code = read_api_error_code(code);
  return out;
}

TextResult<ApiError> read_api_error_document(std::string_view body) {
  auto parsed = detail::Fields::parse(body);
  if (!parsed) return fail(parsed.error());
  return read_api_error_content(*parsed);
}

// Uses the wire name that read_api_error_code understands, and the ordered JSON type keeps the
// keys in the order they are inserted here.
nlohmann::ordered_json write_api_error(const ApiError& error) {
  nlohmann::ordered_json out;
  out["code"] = std::string(api_error_code_wire(error.code));
  out["message"] = error.message;
  out["upgrade"] = error.upgrade;
  return out;
}

ClientError ClientError::api(ApiError error) { return ClientError(Kind::Api, std::move(error), {}); }
ClientError ClientError::unreachable(std::string text) { return ClientError(Kind::Unreachable, {}, std::move(text)); }
ClientError ClientError::unreadable(std::string text) { return ClientError(Kind::Unreadable, {}, std::move(text)); }
ClientError ClientError::other(std::string text) { return ClientError(Kind::Other, {}, std::move(text)); }

std::string message(const ClientError& error) {
  switch (error.kind()) {
    case ClientError::Kind::Api:
      return std::string(api_error_code_name(error.api_error().code)) + ": " + error.api_error().message;
    case ClientError::Kind::Unreachable:
      return "could not reach Borvix: " + error.text();
    case ClientError::Kind::Unreadable:
      return "unreadable response from Borvix: " + error.text();
    case ClientError::Kind::Other:
      return error.text();
  }
  return error.text();
}

// Unlike message, this leaves out the transport or parser detail for Unreachable and Unreadable.
// Api errors show their message without the code name.
std::string client_error_message(const ClientError& error) {
  switch (error.kind()) {
    case ClientError::Kind::Api:
      return error.api_error().message;
    case ClientError::Kind::Unreachable:
      return "Borvix could not reach the server. Check your connection.";
    case ClientError::Kind::Unreadable:
      return "Borvix got an unexpected response. Try again in a moment.";
    case ClientError::Kind::Other:
      return error.text();
  }
  return error.text();
}

// A readable document wins over the status: a 503 whose code is "rate_limited" becomes
// RateLimited. With an unreadable body, the same 503 becomes ProviderUnavailable with its default
// message. The parse error itself is discarded.
ClientError read_api_error(long status, std::string_view body) {
  auto doc = read_api_error_document(body);
  if (doc) return ClientError::api(std::move(*doc));
  return ClientError::api(default_api_error(status));
}

}  // namespace borvix::client
