/*
 * Sets up and runs HTTP transfers over libcurl while keeping connections for reuse.
 * HttpTransport::create prepares the shared DNS and TLS session caches; after that a transfer
 * takes a lease, gets an easy handle from new_handle, and is driven to its end by run_transfer.
 * HeadCollector gathers the response head as it arrives. When the lease ends, its multi handle
 * goes back to the idle pool, which a mutex guards, while separate mutexes guard the shared
 * caches.
 */
#include "http_transport.hpp"

#include <cstring>
#include <mutex>
#include <utility>

#include "borvix/common/text.hpp"

namespace borvix::client {

namespace {
// Pooled connections stay until the peer closes them.
constexpr long kNoIdleExpiry = 365L * 24 * 3600;
constexpr long kKeepAliveSeconds = 60;
// Idle multi handles kept with their connections; more are closed on return.
constexpr std::size_t kIdleMultis = 8;

CURLcode global_init() {
  // The static initialiser runs once even when threads race here, and its result, including a
  // failure, is returned to every later caller.
  static CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}
}  // namespace

ClientResult<std::shared_ptr<HttpTransport>> HttpTransport::create(std::string user_agent,
                                                                   std::chrono::milliseconds connect_timeout) {
  if (CURLcode code = global_init(); code != CURLE_OK) {
    return tl::unexpected(ClientError::unreachable(curl_easy_strerror(code)));
  }
  // Control characters are refused up front because a line break would end the User-Agent header
  // early. Tabs are refused as well.
  for (char c : user_agent) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return tl::unexpected(ClientError::unreachable("failed to parse header value"));
    }
  }
  // Must be owned by a shared_ptr because lease() calls shared_from_this. The private constructor
  // rules out make_shared. From here on, an early return lets the destructor release the share
  // handle.
  std::shared_ptr<HttpTransport> t(new HttpTransport());
  t->user_agent_ = std::move(user_agent);
  t->connect_timeout_ = connect_timeout;
  t->share_ = curl_share_init();
  if (!t->share_) return tl::unexpected(ClientError::unreachable("could not create the connection pool"));
  curl_share_setopt(t->share_, CURLSHOPT_LOCKFUNC, &HttpTransport::lock);
  curl_share_setopt(t->share_, CURLSHOPT_UNLOCKFUNC, &HttpTransport::unlock);
  // The callbacks get this raw pointer back, which works because the object is neither copied nor
  // moved.
  curl_share_setopt(t->share_, CURLSHOPT_USERDATA, t.get());
  for (auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (CURLSHcode code = curl_share_setopt(t->share_, CURLSHOPT_SHARE, data); code != CURLSHE_OK) {
      return tl::unexpected(ClientError::unreachable(curl_share_strerror(code)));
    }
  }
  return t;
}

// Each lease holds a shared_ptr to the transport, so no multi handle is still on loan when this
// runs.
HttpTransport::~HttpTransport() {
  // Multi handles first: their connections may still refer to the shared caches.
  for (CURLM* multi : idle_) curl_multi_cleanup(multi);
  if (share_) curl_share_cleanup(share_);
}

MultiLease HttpTransport::lease() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      // Takes the handle returned most recently, whose connections are the likeliest to be still
      // open.
      CURLM* multi = idle_.back();
      idle_.pop_back();
      return MultiLease(shared_from_this(), multi);
    }
  }
  CURLM* multi = curl_multi_init();
  if (!multi) return {};
  return MultiLease(shared_from_this(), multi);
}

void HttpTransport::give_back(CURLM* multi) {
  {
    std::lock_guard lock(pool_mutex_);
    if (idle_.size() < kIdleMultis) {
      idle_.push_back(multi);
      return;
    }
  }
  // Done outside the lock, so closing connections does not hold up other threads. If ten transfers
  // end with the pool empty, eight handles are kept and two are closed here.
  curl_multi_cleanup(multi);
}

MultiLease::~MultiLease() { release(); }

MultiLease::MultiLease(MultiLease&& other) noexcept
    : owner_(std::move(other.owner_)), multi_(std::exchange(other.multi_, nullptr)) {}

MultiLease& MultiLease::operator=(MultiLease&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    multi_ = std::exchange(other.multi_, nullptr);
  }
  return *this;
}

void MultiLease::release() {
  // The handle goes back before the owner is dropped, since this may be the last reference and
  // reset() would then destroy the transport and its pool.
  if (multi_ && owner_) owner_->give_back(multi_);
  multi_ = nullptr;
  owner_.reset();
}

// Returns with the easy handle still attached, so the caller must remove it before the multi
// handle is reused. A failure of the multi interface itself is reported as CURLE_RECV_ERROR.
CURLcode run_transfer(CURLM* multi, CURL* easy) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_RECV_ERROR;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) return msg->data.result;
    }
    // The wait ends early when libcurl's own timers (the request's deadline
    // among them) fall due.
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_RECV_ERROR;
  }
}

void HttpTransport::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // One mutex per kind of cached data, so DNS and TLS lookups do not block each other. The access
  // mode is ignored and every lock is exclusive.
  static_cast<HttpTransport*>(self)->locks_[data].lock();
}
void HttpTransport::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpTransport*>(self)->locks_[data].unlock();
}

CURL* HttpTransport::new_handle(const std::string& url) const {
  CURL* h = curl_easy_init();
  if (!h) return nullptr;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share_);
  // Keeps libcurl from using signals for timeouts, which is unsuitable when transfers run on
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kNoIdleExpiry);
  // Redirects are not followed; the caller sees the 3xx response itself.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  return h;
}

// Called once per header line. It returns the full byte count even for ignored lines, because any
// other value makes libcurl abort the transfer.
size_t HeadCollector::on_header(char* data, size_t size, size_t count, void* self) {
  auto* head = static_cast<HeadCollector*>(self);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new head begins (after a 1xx, or the first one).
    head->headers.clear();
    head->complete = false;
    auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the space is at index 8, so the three characters from index 9
    // give 404.
    head->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    return n;
  }
  if (line.empty()) {
    // The blank line after a 1xx head does not count as complete, since the final head is still to
    // come.
    if (head->status >= 200) head->complete = true;
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = text::ascii_lower(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Names are stored in lower case, so lookups must use lower case. Repeated headers stay as
  // separate entries in arrival order.
  head->headers.emplace_back(std::move(name), std::string(value));
  return n;
}

// libcurl copies each line, so the temporary strings may go. The caller owns the list and frees it
// with curl_slist_free_all.
curl_slist* make_header_list(const std::vector<std::pair<std::string, std::string>>& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    std::string line = name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  list = curl_slist_append(list, "Expect:");
  return list;
}

std::string curl_error_text(CURLcode code, const char* buffer) {
  if (buffer && buffer[0]) return buffer;
  return curl_easy_strerror(code);
}

}  // namespace borvix::client
