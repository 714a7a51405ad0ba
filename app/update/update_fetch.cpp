/*
 * Checks addresses and runs blocking GET requests with libcurl. fetch_document and fetch_streamed
 * each fill in a Transfer, with a buffer or a sink, and hand it to run, which checks the address,
 * sets the limits and performs the request. During the request on_body gets the pieces and notes
 * in the Transfer why it stopped, and run turns those notes into a FetchFailure.
 */
#include "app/update/update_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "borvix/client/loopback_host.hpp"

namespace borvix::app {

namespace {

// Global initialisation must not run twice at once, so the first caller does it and others wait
// for it to finish.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

Result<UrlParts, FetchFailure> parse_url(std::string_view text) {
  init_curl_once();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return make_unexpected(FetchFailure{FetchError::NotAUrl, "out of memory"});
  // libcurl needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  // No default scheme and no guessing: the text must carry its own scheme.
  if (auto rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0); rc != CURLUE_OK) {
    return make_unexpected(FetchFailure{FetchError::NotAUrl, curl_url_strerror(rc)});
  }
  UrlParts parts;
  // Both parts are required, so a URL that lacks either one fails here.
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* value = nullptr;
    if (auto rc = curl_url_get(url.get(), part, &value, 0); rc != CURLUE_OK) {
      return make_unexpected(FetchFailure{FetchError::NotAUrl, curl_url_strerror(rc)});
    }
    *out = value;
    // libcurl allocated the text, so it must be released with curl_free once copied.
    curl_free(value);
  }
  return parts;
}

// State shared between run and on_body. Either buffer or sink is set, and on_body uses the sink
// when there is no buffer. The three flags keep the reason for a stop, since libcurl itself
// reports only a write error.
struct Transfer {
  const PieceSink* sink = nullptr;
  std::string* buffer = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  CURL* curl = nullptr;
  bool too_large = false;
  bool stopped = false;
  bool bad_status = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Checked before anything is passed on, so the body of an error page reaches neither the buffer
  // nor the sink.
  if (status != 200) {
    t->bad_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->received += n;
  // Counted before delivery, so the piece that crosses the limit is dropped: with a limit of
  // 1048576 and 1048000 received, a piece of 1000 makes 1049000 and ends the transfer. A limit of
  // zero means none.
  if (t->max_bytes && t->received > t->max_bytes) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->buffer) {
    t->buffer->append(data, n);
    return n;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  // libcurl gives -1 when the length is unknown, and the sink then gets no total.
  if (length >= 0) total = static_cast<std::uint64_t>(length);
  if (!(*t->sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), n), total)) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

Result<void, FetchFailure> run(std::string_view url, const FetchLimits& limits, LoopbackHttp loopback, Transfer& t) {
  if (auto ok = check_update_url(url, loopback); !ok) return ok;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return make_unexpected(FetchFailure{FetchError::Transfer, "could not start a transfer"});
  t.curl = curl.get();
  const std::string u(url);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(t.curl, CURLOPT_URL, u.c_str());
  curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, error);
  // Plain HTTP is allowed for the first request because check_update_url has already decided on
  // it; redirects are held to HTTPS below, even when the first address was on loopback.
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_USERAGENT, "borvix-updater");
  curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // Zero leaves libcurl's default, which is no limit on the whole transfer.
  if (limits.total_timeout.count() > 0) {
    curl_easy_setopt(t.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  }
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(t.curl);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // The flags come before rc because a stop by on_body also ends with a libcurl error, which would
  // otherwise be reported as a failed transfer.
  if (t.too_large) return make_unexpected(FetchFailure{FetchError::TooLarge, {}});
  if (t.stopped) return make_unexpected(FetchFailure{FetchError::Stopped, {}});
  // A reply without a body does not reach on_body, so an empty 204 is caught here by its status.
  if (t.bad_status || (rc == CURLE_OK && status != 200)) {
    return make_unexpected(FetchFailure{FetchError::Status, "HTTP " + std::to_string(status)});
  }
  if (rc != CURLE_OK) {
    return make_unexpected(FetchFailure{FetchError::Transfer, error[0] ? error : curl_easy_strerror(rc)});
  }
  return {};
}

}  // namespace

std::string_view fetch_error_message(FetchError error) {
  switch (error) {
    case FetchError::NotAUrl:
      return "not an absolute URL";
    case FetchError::Insecure:
      return "only HTTPS addresses are allowed";
    case FetchError::Transfer:
      return "the transfer failed";
    case FetchError::Status:
      return "the server refused the request";
    case FetchError::TooLarge:
      return "the reply is larger than allowed";
    case FetchError::Stopped:
      return "the transfer was stopped";
  }
  return "the transfer failed";
}

// Joins the general message and the detail, as in "the server refused the request: HTTP 404".
std::string FetchFailure::text() const {
  std::string out(fetch_error_message(error));
  if (!detail.empty()) out += ": " + detail;
  return out;
}

Result<void, FetchFailure> check_absolute_url(std::string_view text) {
  auto parts = parse_url(text);
  if (!parts) return make_unexpected(parts.error());
  return {};
}

Result<void, FetchFailure> check_update_url(std::string_view text, LoopbackHttp loopback) {
  auto parts = parse_url(text);
  if (!parts) return make_unexpected(parts.error());
  if (parts->scheme == "https") return {};
  if (loopback == LoopbackHttp::Allowed && parts->scheme == "http" && client::is_loopback_host(parts->host)) return {};
  // The detail carries the refused address itself, as there is no parser error to quote.
  return make_unexpected(FetchFailure{FetchError::Insecure, std::string(text)});
}

Result<std::string, FetchFailure> fetch_document(std::string_view url, const FetchLimits& limits,
                                                 LoopbackHttp loopback) {
  std::string body;
  Transfer t;
  t.buffer = &body;
  t.max_bytes = limits.max_bytes;
  // A failure partway drops what was received; the caller gets the whole body or none of it.
  if (auto ok = run(url, limits, loopback, t); !ok) return make_unexpected(ok.error());
  return body;
}

// Pieces already handed to on_piece stay with it when the transfer fails later, so the caller must
// discard them on an error. The sink is called on the calling thread, before this returns.
Result<void, FetchFailure> fetch_streamed(std::string_view url, const FetchLimits& limits, LoopbackHttp loopback,
                                          const PieceSink& on_piece) {
  Transfer t;
  t.sink = &on_piece;
  t.max_bytes = limits.max_bytes;
  return run(url, limits, loopback, t);
}

}  // namespace borvix::app
