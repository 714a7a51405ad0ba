/*
 * Turns a client configuration into service calls over libcurl and their answers into typed
 * documents. build_service_client comes first: it checks the token and base address and creates
 * the transport that perform needs. A signed-in call builds its URL and request, then send_request
 * runs one transfer through perform and sorts the result by status into a body or an error.
 * read_document turns that body into the caller's type. The protocol probe calls perform directly
 * and reads a header instead.
 */
#include "borvix/client/service_client.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "borvix/build_settings.hpp"
#include "http_transport.hpp"

namespace borvix::client {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string api_base_url() { return borvix::build::api_base_url; }
std::string site_base_url() { return borvix::build::site_base_url; }

bool is_loopback_url(std::string_view address) {
  std::string_view rest = address;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  }
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host = authority;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close != std::string_view::npos) host = authority.substr(0, close + 1);
  } else if (std::count(authority.begin(), authority.end(), ':') == 1) {
    // Exactly one colon means host and port. A bare IPv6 address such as ::1 has more and is
    // compared whole.
    host = authority.substr(0, authority.find(':'));
  }
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "0.0.0.0" ||
         host.starts_with("127.");
}

namespace {
// Parses an absolute URL; the error is the parser's text.
TextResult<Url> parse_url(const std::string& text) {
  CURLU* u = curl_url();
  if (!u) return fail("out of memory");
  // The flag lets schemes curl does not know parse too, so that build_service_client can refuse
  // them with its own message.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(u);
    return fail(curl_url_strerror(rc));
  }
  Url out;
  char* part = nullptr;
  if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    out.scheme = part;
    curl_free(part);
  }
  // The pointer was just freed, so it is cleared before each further use.
  part = nullptr;
  if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    out.host = part;
    curl_free(part);
  }
  part = nullptr;
  if (curl_url_get(u, CURLUPART_URL, &part, 0) == CURLUE_OK) {
    // Curl's normalized form is preferred; the caller's own text is kept only if curl cannot give
    // one.
    out.text = part;
    curl_free(part);
  } else {
    out.text = text;
  }
  curl_url_cleanup(u);
  return out;
}

std::string trim_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

void add_header(HttpRequest& r, std::string name, std::string value) {
  r.headers.emplace_back(std::move(name), std::move(value));
}

// Collects a body up to its limit; past it the transfer is cut off.
struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflowed = false;

  static size_t append(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<BodySink*>(self);
    const size_t n = size * count;
    // Subtracting the smaller of limit and size keeps the unsigned room from wrapping below zero.
    // With a limit of 10 and 8 bytes held, the room is 2, so a chunk of 3 is refused whole and a
    // chunk of 2 still fits.
    if (n > sink->limit - std::min(sink->limit, sink->body->size())) {
      sink->overflowed = true;
      return 0;  // anything short of `n` ends the transfer
    }
    sink->body->append(data, n);
    return n;
  }
};

template <class T, class Reader>
ClientResult<T> read_document(ClientResult<std::string> body, Reader read) {
  // A transport or service error passes through unchanged; a body that arrived but does not read
  // as the document becomes an unreadable error.
  if (!body) return tl::unexpected(body.error());
  auto doc = read(std::string_view(*body));
  if (!doc) return tl::unexpected(ClientError::unreadable(doc.error()));
  return std::move(*doc);
}
}  // namespace

// Plain concatenation: no slash is added or removed, so the caller must supply exactly the one it
// needs between base and path.
ClientResult<Url> join_base_url(std::string_view base, std::string_view path) {
  auto url = parse_url(std::string(base) + std::string(path));
  if (!url) return tl::unexpected(ClientError::other("BORVIX_API_URL is not a valid URL: " + url.error()));
  return std::move(*url);
}

std::string ServiceClient::user_agent() const { return fmt::format("borvix/{} ({})", version, platform); }

// Accepts visible ASCII, 0x21 to 0x7e, which shuts out spaces, line breaks and bytes from 0x80 up
// whether char is signed or not. Empty text passes.
bool is_token_text(std::string_view token) {
  return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// Checks everything that can fail before a client is handed out, so a returned client has parsed
// addresses and a transport. An empty token is accepted here.
ClientResult<ServiceClient> build_service_client(ClientConfig config) {
  // The token goes into a header line: a line break in it would start another.
  if (!config.token.empty() && !is_token_text(config.token)) {
    return tl::unexpected(ClientError::other(kBadTokenText));
  }
  ServiceClient c;
  c.base = trim_slashes(config.base);
  auto explain = join_base_url(c.base, "/v1/explain");
  if (!explain) return tl::unexpected(explain.error());
  if (explain->scheme != "http" && explain->scheme != "https") {
    return tl::unexpected(ClientError::other(
        fmt::format("BORVIX_API_URL must start with http:// or https://, and `{}` does not", config.base)));
  }
  // user_agent reads version and platform from the client, so both must be set before the
  // transport is created.
  c.version = std::move(config.version);
  c.platform = std::move(config.platform);
  auto http = HttpTransport::create(c.user_agent(), config.connect_timeout);
  if (!http) return tl::unexpected(http.error());
  auto health = join_base_url(c.base, "/health");
  if (!health) return tl::unexpected(health.error());
  c.explain_url = std::move(*explain);
  c.health_url = std::move(*health);
  c.token = std::move(config.token);
  c.timeout = config.request_timeout;
  c.connect_timeout = config.connect_timeout;
  c.http = std::move(*http);
  return c;
}

ClientResult<Url> endpoint_url(const ServiceClient& client, std::string_view path) {
  auto url = parse_url(client.base + std::string(path));
  if (!url) return tl::unexpected(ClientError::other("BORVIX_API_URL is not a URL: " + url.error()));
  return std::move(*url);
}

void add_bearer(HttpRequest& request, const ServiceClient& client) {
  add_header(request, "authorization", "Bearer " + client.token);
}

// Compares names exactly, case included, and returns the first match when a header is repeated.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// Whole seconds only: 30000 ms reads "30s", and a fraction is dropped.
std::string deadline_message(std::chrono::milliseconds timeout) {
  return fmt::format("no response within {}s", std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// Runs one request to its end and returns the answer whatever its status; an error here means no
// complete answer arrived. A body past its limit is the exception: it comes back as a response
// with body_over_limit set and the body emptied, so that the caller can still judge the status.
ClientResult<HttpResponse> perform(const ServiceClient& client, const HttpRequest& request) {
  if (!client.http) return tl::unexpected(ClientError::unreachable("the client has no transport"));
  MultiLease multi = client.http->lease();
  CURL* h = client.http->new_handle(request.url.text);
  if (!h || !multi) {
    // Either half may have failed alone, so a handle that was made is still released.
    if (h) curl_easy_cleanup(h);
    return tl::unexpected(ClientError::unreachable("out of memory"));
  }
  // Curl keeps raw pointers to this buffer, the head collector, the sink and the header list, so
  // they must outlive the handle.
  char errbuf[CURL_ERROR_SIZE] = {0};
  HeadCollector head;
  HttpResponse out;
  BodySink sink{&out.body, request.max_body};
  auto headers = request.headers;
  if (request.content_type) headers.emplace_back("content-type", *request.content_type);
  curl_slist* list = make_header_list(headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeadCollector::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BodySink::append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // One deadline over connecting, sending, the head and the whole body.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The size is given explicitly so that the body is not measured as a C string. Curl does not
    // copy POSTFIELDS, so request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    // An empty POST needs explicit empty data; otherwise curl would ask its read callback for a
    // body, which by default reads standard input.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
  const auto start = Clock::now();
  // Stands as the result if the handle cannot be added to the multi and no transfer runs.
  CURLcode rc = CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), h) == CURLM_OK) {
    rc = run_transfer(multi.get(), h);
    curl_multi_remove_handle(multi.get(), h);
  }
  const auto elapsed = Clock::now() - start;
  long status = 0;
  // Status and connect time belong to the handle and must be read before its cleanup. The header
  // list is freed after the handle that refers to it.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t connected_after = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected_after);
  curl_easy_cleanup(h);
  curl_slist_free_all(list);
  // Must come before the general failure check: the sink stopping the transfer also shows as a
  // curl error, and would be reported as an unreachable service.
  if (rc == CURLE_WRITE_ERROR && sink.overflowed) {
    out.status = status;
    out.headers = std::move(head.headers);
    out.body.clear();
    out.body_over_limit = true;
    return out;
  }
  if (rc != CURLE_OK) {
    // Past the connection, a time-out can only be the request's deadline; before
    // it, the connect limit may have fired first and curl's text says so.
    if (rc == CURLE_OPERATION_TIMEDOUT && (connected_after > 0 || elapsed + 50ms >= client.timeout)) {
      // The 50 ms margin covers a timer that fires slightly early. With a 30 s deadline, a
      // time-out at 29.96 s counts as the deadline, while a connect limit firing at 10 s falls
      // through to curl's own text.
      return tl::unexpected(ClientError::unreachable(deadline_message(client.timeout)));
    }
    return tl::unexpected(ClientError::unreachable(curl_error_text(rc, errbuf)));
  }
  out.status = status;
  out.headers = std::move(head.headers);
  return out;
}

std::string body_over_limit_message(std::size_t limit) {
  return fmt::format("the answer was larger than {} bytes", limit);
}

// Reduces a response to its body for 200 to 299. Any other status becomes an API error read from
// the body, or the default one for that status when the body was cut off.
ClientResult<std::string> send_request(const ServiceClient& client, const HttpRequest& request) {
  auto response = perform(client, request);
  if (!response) return tl::unexpected(response.error());
  const bool success = response->status >= 200 && response->status <= 299;
  if (response->body_over_limit) {
    // An error body that large is not the service's error document.
    if (success) return tl::unexpected(ClientError::unreadable(body_over_limit_message(request.max_body)));
    return tl::unexpected(ClientError::api(default_api_error(response->status)));
  }
  if (success) return std::move(response->body);
  return tl::unexpected(read_api_error(response->status, response->body));
}

ClientResult<std::string> get_signed_in(const ServiceClient& client, std::string_view path) {
  auto url = endpoint_url(client, path);
  if (!url) return tl::unexpected(url.error());
  HttpRequest r;
  r.method = "GET";
  r.url = std::move(*url);
  add_bearer(r, client);
  return send_request(client, r);
}

ClientResult<std::string> post_json_signed_in(const ServiceClient& client, std::string_view path,
                                              const nlohmann::ordered_json& body) {
  auto url = endpoint_url(client, path);
  if (!url) return tl::unexpected(url.error());
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(*url);
  add_bearer(r, client);
  // The replace handler writes U+FFFD for invalid UTF-8 in a string, where the default handler
  // would throw.
  r.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  r.content_type = "application/json";
  return send_request(client, r);
}

ClientResult<AccountStatus> fetch_account_status(const ServiceClient& client) {
  return read_document<AccountStatus>(get_signed_in(client, "/v1/me"),
                                      [](std::string_view t) { return read_account_status(t); });
}

ClientResult<DeviceList> request_device_list(const ServiceClient& client, std::string_view path,
                                             const nlohmann::ordered_json& body) {
  return read_document<DeviceList>(post_json_signed_in(client, path, body),
                                   [](std::string_view t) { return read_device_list(t); });
}

ClientResult<DeviceList> announce_device(const ServiceClient& client, std::string_view device,
                                         const std::optional<std::string>& name) {
  nlohmann::ordered_json body;
  body["device"] = std::string(device);
  // The key is sent even without a name, as an explicit null.
  body["name"] = name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr);
  return request_device_list(client, "/v1/devices", body);
}

ClientResult<UsageReport> fetch_usage_report(const ServiceClient& client) {
  return read_document<UsageReport>(get_signed_in(client, "/v1/usage"),
                                    [](std::string_view t) { return read_usage_report(t); });
}

ClientResult<BillingSummary> fetch_billing_summary(const ServiceClient& client) {
  return read_document<BillingSummary>(get_signed_in(client, "/v1/billing/summary"),
                                       [](std::string_view t) { return read_billing_summary(t); });
}

// Sends no bearer token and does not look at the status: any completed answer counts. An error
// means the service was not reached, while an empty optional means it answered without the
// protocol header.
ClientResult<std::optional<std::string>> probe_protocol(const ServiceClient& client) {
  HttpRequest r;
  r.method = "GET";
  r.url = client.health_url;
  auto response = perform(client, r);
  if (!response) return tl::unexpected(response.error());
  return response->header(kProtocolHeader);
}

}  // namespace borvix::client
