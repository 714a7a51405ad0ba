/*
 * Checks how an HTTP status and a response body become a ClientError, and which texts are then
 * made from it. read_api_error prefers a body that parses as an error document and otherwise
 * derives the code and text from the status. From the resulting value, message builds the log line
 * and client_error_message the wording for the user. The remaining tests cover the wire names of
 * the codes and the document reader by itself.
 */
#include <gtest/gtest.h>

#include "printers.hpp"
#include "borvix/client/errors.hpp"

using namespace borvix::client;

namespace {
// The first two members are the input and the other three the expected error. The table fills them
// by position, so their order matters.
struct RefusalCase {
  long status;
  std::string body;
  ApiErrorCode code;
  std::string message;
  bool upgrade;
};
}  // namespace

// A body counts only if all of it is valid. With status 413, trailing spaces are accepted and the
// body's Internal wins, but a trailing x discards the body and gives PayloadTooLarge. A repeated
// key or a member of the wrong type discards it too. An unknown code string does not: the error
// becomes Internal and keeps the message sent. Statuses without a meaning of their own, such as
// 418, 199 and 300, end as Internal.
TEST(ReadApiError, StatusAndBodyDecideTheError) {
  const std::vector<RefusalCase> cases = {
      {401, "", ApiErrorCode::Unauthenticated, "Sign in to use Borvix.", false},
      {503, "<html><body>Bad gateway</body></html>", ApiErrorCode::ProviderUnavailable,
       "Borvix is briefly unavailable. Try again.", false},
      {500, "", ApiErrorCode::Internal, "Something went wrong. Try again.", false},
      {418, "{}", ApiErrorCode::Internal, "Something went wrong. Try again.", false},
      {402, R"({"code":"out_of_credits","message":"Top up at the site.","upgrade":true})",
       ApiErrorCode::OutOfCredits, "Top up at the site.", true},
      // The body wins even when its code disagrees with the status.
      {400, R"({"code":"provider_refused","message":"No."})", ApiErrorCode::ProviderRefused, "No.", false},
      {429, R"({"code":"rate_limited"})", ApiErrorCode::RateLimited,
       "Too many attempts. Wait a few minutes and try again.", false},
      {400, R"({"code":"teapot","message":"M"})", ApiErrorCode::Internal, "M", false},
      {413, R"({"code":"internal","message":"M"}  )", ApiErrorCode::Internal, "M", false},
      {413, R"({"code":"internal","message":"M"} x)", ApiErrorCode::PayloadTooLarge,
       "That selection was too large to send. Try a smaller region.", false},
      {415, R"({"code":5,"message":"M"})", ApiErrorCode::UnsupportedContent,
       "Borvix could not send that capture. Try updating.", false},
      {422, R"({"code":"x","message":"M","upgrade":"yes"})", ApiErrorCode::UnsupportedContent,
       "Borvix could not send that capture. Try updating.", false},
      {409, R"({"code":"x","message":"M","code":"y"})", ApiErrorCode::AlreadyRegistered,
       "There's already an account for that address.", false},
      {504, "", ApiErrorCode::ProviderUnavailable, "Borvix is briefly unavailable. Try again.", false},
      {502, "", ApiErrorCode::ProviderUnavailable, "Borvix is briefly unavailable. Try again.", false},
      {199, "", ApiErrorCode::Internal, "Something went wrong. Try again.", false},
      {300, "", ApiErrorCode::Internal, "Something went wrong. Try again.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.body);
    ClientError e = read_api_error(c.status, c.body);
    // Asserted before api_error() is called, because only the Api kind is known to carry that
    // value. A failure here ends the test, so later cases do not run.
    ASSERT_EQ(e.kind(), ClientError::Kind::Api);
    EXPECT_EQ(e.api_error(), (ApiError{c.code, c.message, c.upgrade}));
  }
}

// For an Api error the log line puts the code name before the service's message, and the user sees
// the message alone. Unreachable and unreadable errors keep their detail for the log and show the
// user a fixed sentence.
TEST(ClientErrorTexts, LogTextAndUserMessagePerVariant) {
  auto api = ClientError::api(ApiError{ApiErrorCode::OutOfCredits, "You're out of credits.", false});
  EXPECT_EQ(message(api), "OutOfCredits: You're out of credits.");
  EXPECT_EQ(client_error_message(api), "You're out of credits.");

  // The unknown code has already become Internal when the text is built, so "brand_new" does not
  // appear in the log line.
  auto unknown = read_api_error(400, R"({"code":"brand_new","message":"M"})");
  EXPECT_EQ(message(unknown), "Internal: M");
  EXPECT_EQ(client_error_message(unknown), "M");

  auto down = ClientError::unreachable("Connection refused");
  EXPECT_EQ(message(down), "could not reach Borvix: Connection refused");
  EXPECT_EQ(client_error_message(down), "Borvix could not reach the server. Check your connection.");

  auto odd = ClientError::unreadable("expected value at line 1 column 1");
  EXPECT_EQ(message(odd), "unreadable response from Borvix: expected value at line 1 column 1");
  EXPECT_EQ(client_error_message(odd), "Borvix got an unexpected response. Try again in a moment.");

  // This kind shows its text to the user unchanged, so whatever is passed in must be readable as
  // it stands.
  auto other = ClientError::other("BORVIX_API_URL is not a URL: bad");
  EXPECT_EQ(message(other), "BORVIX_API_URL is not a URL: bad");
  EXPECT_EQ(client_error_message(other), "BORVIX_API_URL is not a URL: bad");
}

TEST(ApiErrorCodes, WireNamesRoundTripAndUnknownIsInternal) {
  // The list is written by hand, so a new code has to be added here to be covered. Two codes
  // sharing a wire name would fail, since that name can read back as only one of them.
  for (auto code : {ApiErrorCode::Unauthenticated, ApiErrorCode::OutOfCredits, ApiErrorCode::PayloadTooLarge,
                    ApiErrorCode::UnsupportedContent, ApiErrorCode::ProviderUnavailable,
                    ApiErrorCode::ProviderRefused, ApiErrorCode::AlreadyRegistered, ApiErrorCode::RateLimited,
                    ApiErrorCode::Internal}) {
    EXPECT_EQ(read_api_error_code(api_error_code_wire(code)), code);
  }
  EXPECT_EQ(read_api_error_code("Unauthenticated"), ApiErrorCode::Internal);
  // A value that is not a string gives nullopt and not Internal. This is the difference between
  // the numeric code in the table above, which falls back to the status, and an unknown name,
  // which keeps the body.
  EXPECT_EQ(api_error_code_from_content(nlohmann::json(3)), std::nullopt);
  // No status implies a refusal by the model.
  for (long s = 100; s < 600; ++s) EXPECT_NE(api_error_code_for_status(s), ApiErrorCode::ProviderRefused);
}

TEST(ApiErrorDocument, ShapeErrorNamesTheStruct) {
  auto r = read_api_error_document("[1]");
  ASSERT_FALSE(r);
  // Searches for the struct name alone, so the rest of the parser's wording may change.
  EXPECT_NE(r.error().find("struct ApiError"), std::string::npos) << r.error();
}
