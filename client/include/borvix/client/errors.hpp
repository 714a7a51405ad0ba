#pragma once
// The error model of every operation on the service: the service's own error
// document (`ApiError`) and the client's four kinds of failure (`ClientError`).
#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "borvix/common/result.hpp"

namespace borvix::client {

enum class ApiErrorCode {
  Unauthenticated,
  OutOfCredits,
  PayloadTooLarge,
  UnsupportedContent,
  ProviderUnavailable,
  ProviderRefused,
  AlreadyRegistered,
  RateLimited,
  Internal,
};

// "Unauthenticated", "OutOfCredits", ...: the code's log text.
std::string_view api_error_code_name(ApiErrorCode code);
// "unauthenticated", "out_of_credits", ..., "internal".
std::string_view api_error_code_wire(ApiErrorCode code);
// Any string the table does not know, "internal" included, is Internal.
ApiErrorCode read_api_error_code(std::string_view wire);
// The same from a parsed JSON value; nullopt when it is not a string.
std::optional<ApiErrorCode> api_error_code_from_content(const nlohmann::json& value);
// The sentence shown for a code when the service gave none.
std::string_view default_api_message(ApiErrorCode code);
// The code a refused status implies when the body does not say.
ApiErrorCode api_error_code_for_status(long status);

struct ApiError {
  ApiErrorCode code = ApiErrorCode::Internal;
  std::string message;
  bool upgrade = false;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// {code, default message, upgrade false} for a refused status.
ApiError default_api_error(long status);
// Reads an already parsed value as an ApiError ("code" and "message" required,
// "upgrade" optional bool, other keys ignored). The error text names
// "struct ApiError".
TextResult<ApiError> read_api_error_content(const nlohmann::json& value);
// Reads a body as one ApiError document (white space around it allowed).
TextResult<ApiError> read_api_error_document(std::string_view body);
nlohmann::ordered_json write_api_error(const ApiError& error);

class ClientError {
 public:
  enum class Kind { Api, Unreachable, Unreadable, Other };

  static ClientError api(ApiError error);
  static ClientError unreachable(std::string text);
  static ClientError unreadable(std::string text);
  static ClientError other(std::string text);

  Kind kind() const { return kind_; }
  // Meaningful only for Api.
  const ApiError& api_error() const { return api_; }
  // The carried text of Unreachable, Unreadable and Other.
  const std::string& text() const { return text_; }

  friend bool operator==(const ClientError&, const ClientError&) = default;

 private:
  ClientError(Kind kind, ApiError api, std::string text)
      : kind_(kind), api_(std::move(api)), text_(std::move(text)) {}
  Kind kind_;
  ApiError api_;
  std::string text_;
};

// The log text: "OutOfCredits: You're out of credits.", "could not reach
// Borvix: ...", "unreadable response from Borvix: ...", or Other's text.
std::string message(const ClientError& error);
// The sentence for the user.
std::string client_error_message(const ClientError& error);

// A refused request's answer: the body when it is an ApiError document, else
// the status's default. Always Api.
ClientError read_api_error(long status, std::string_view body);

template <class T>
using ClientResult = Result<T, ClientError>;

}  // namespace borvix::client
