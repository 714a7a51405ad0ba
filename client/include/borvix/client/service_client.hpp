#pragma once
// The one HTTP client of the service, over libcurl. Copies share one transport
// (connection cache, DNS and TLS sessions), so connections are reused across
// threads and requests.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "borvix/client/byte_source.hpp"
#include "borvix/client/documents.hpp"
#include "borvix/client/errors.hpp"
#include "borvix/client/picture.hpp"

namespace borvix::client {

inline constexpr const char* kClientVersion = "1.0.25";
inline constexpr const char* kClientPlatform = "linux";
inline constexpr const char* kProtocolHeader = "x-borvix-protocol";
inline constexpr const char* kProtocolVersion = "2";

// The build's addresses; no environment variable changes them.
std::string api_base_url();
std::string site_base_url();
// True for localhost, 127.*, ::1, [::1] and 0.0.0.0, with or without a port.
bool is_loopback_url(std::string_view address);

// True when `token` is made only of visible ASCII (0x21 to 0x7E), the most a
// bearer credential may hold without changing the request around it.
bool is_token_text(std::string_view token);
inline constexpr const char* kBadTokenText = "the sign-in token holds characters a token cannot have";

struct ClientConfig {
  std::string base;
  std::string token;
  std::string version = kClientVersion;
  std::string platform = kClientPlatform;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(5);
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
};

class HttpTransport;  // the shared libcurl state

// A parsed absolute URL (scheme, host, and the whole text).
struct Url {
  std::string text;
  std::string scheme;
  std::string host;
};
ClientResult<Url> join_base_url(std::string_view base, std::string_view path);

struct ServiceClient {
  Url explain_url;
  Url health_url;
  std::string base;
  std::string token;
  std::string version;
  std::string platform;
  std::chrono::milliseconds timeout{};
  std::chrono::milliseconds connect_timeout{};
  std::shared_ptr<HttpTransport> http;

  std::string user_agent() const;  // "borvix/{version} ({platform})"
};

// Refuses (Other kBadTokenText) a token that is not empty and not token text.
ClientResult<ServiceClient> build_service_client(ClientConfig config);
ClientResult<Url> endpoint_url(const ServiceClient& client, std::string_view path);

// The most a plain answer's body may hold; a longer one is not read to its end.
inline constexpr std::size_t kMaxResponseBody = 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";
  Url url;
  // Header lines "name: value"; the user agent is added by the client.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::string> content_type;
  // Bytes of the answer's body read at most; see kMaxResponseBody.
  std::size_t max_body = kMaxResponseBody;
};
// "authorization: Bearer {token}" for a signed-in request.
void add_bearer(HttpRequest& request, const ServiceClient& client);

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;
  // The body passed the request's `max_body`: it was cut off and `body` is empty.
  bool body_over_limit = false;
  std::optional<std::string> header(std::string_view name) const;
};

// Sends a request and reads the whole answer under one deadline of the
// client's timeout, whatever the status (for the probe, which reads headers).
ClientResult<HttpResponse> perform(const ServiceClient& client, const HttpRequest& request);
// A plain request: 2xx gives the body; another status gives Api; no complete
// answer within the deadline gives Unreachable "no response within {}s". A
// body past the request's `max_body` gives Unreadable for a 2xx status and the
// status's default Api error otherwise.
// Blocks; run it on the runtime.
ClientResult<std::string> send_request(const ServiceClient& client, const HttpRequest& request);
// "the answer was larger than {} bytes", the detail of an oversized answer.
std::string body_over_limit_message(std::size_t limit);

// Signed-in GET of `path`; the 2xx body.
ClientResult<std::string> get_signed_in(const ServiceClient& client, std::string_view path);
// Signed-in POST of compact JSON to `path`.
ClientResult<std::string> post_json_signed_in(const ServiceClient& client, std::string_view path,
                                              const nlohmann::ordered_json& body);

ClientResult<AccountStatus> fetch_account_status(const ServiceClient& client);
ClientResult<DeviceList> request_device_list(const ServiceClient& client, std::string_view path,
                                             const nlohmann::ordered_json& body);
ClientResult<DeviceList> announce_device(const ServiceClient& client, std::string_view device,
                                         const std::optional<std::string>& name);
ClientResult<UsageReport> fetch_usage_report(const ServiceClient& client);
ClientResult<BillingSummary> fetch_billing_summary(const ServiceClient& client);

// The ask's upload: the request JSON and the picture, as a multipart body with
// the parts "request" (application/json) and "capture" (the picture's type).
struct ExplainUpload {
  std::string request_json;
  std::string picture;
  ImageFormat format = ImageFormat::Webp;
};

// An answer whose headers have arrived; the body is read through `body`.
struct StreamingResponse {
  long status = 0;
  std::optional<std::string> content_type;
  std::unique_ptr<ByteSource> body;
};

// Posts the upload to the explain address with the bearer token and the
// protocol header, and waits at most `head_limit` for the response headers.
ClientResult<StreamingResponse> open_explain_stream(const ServiceClient& client, const ExplainUpload& upload,
                                                    std::chrono::steady_clock::duration head_limit);
// Reads a refused streaming answer's body for at most `limit`; when the body
// does not come in time the status's default ApiError is used. Always Api.
ClientError read_api_error(StreamingResponse& response, std::chrono::steady_clock::duration limit);

// The health probe: GET health_url without a token, under the client's
// deadline; the raw value of "x-borvix-protocol" whatever the status (nullopt
// when the header is absent). Errors only when no answer came.
ClientResult<std::optional<std::string>> probe_protocol(const ServiceClient& client);

}  // namespace borvix::client
