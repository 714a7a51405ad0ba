#pragma once
// The libcurl state shared by every copy of a ServiceClient: one share handle
// for the DNS cache and TLS sessions, a pool of multi handles that keep the
// connections, and the easy-handle settings common to every request.
//
// libcurl does not allow one connection cache to serve transfers on several
// threads at once, so connections are never shared that way: each transfer
// borrows a multi handle of its own for its whole run, and hands it back with
// its connections for the next transfer to reuse.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "borvix/client/service_client.hpp"

namespace borvix::client {

class HttpTransport;

// A multi handle borrowed from the pool; it goes back when the lease ends.
class MultiLease {
 public:
  MultiLease() = default;
  MultiLease(std::shared_ptr<HttpTransport> owner, CURLM* multi) : owner_(std::move(owner)), multi_(multi) {}
  ~MultiLease();
  MultiLease(MultiLease&& other) noexcept;
  MultiLease& operator=(MultiLease&& other) noexcept;
  MultiLease(const MultiLease&) = delete;
  MultiLease& operator=(const MultiLease&) = delete;

  CURLM* get() const { return multi_; }
  explicit operator bool() const { return multi_ != nullptr; }

 private:
  void release();
  std::shared_ptr<HttpTransport> owner_;
  CURLM* multi_ = nullptr;
};

class HttpTransport : public std::enable_shared_from_this<HttpTransport> {
 public:
  // The library's error text when the share handle cannot be made.
  static ClientResult<std::shared_ptr<HttpTransport>> create(std::string user_agent,
                                                             std::chrono::milliseconds connect_timeout);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // A new easy handle with the shared settings applied; null when out of memory.
  CURL* new_handle(const std::string& url) const;
  const std::string& user_agent() const { return user_agent_; }

  // A multi handle for one transfer on the calling thread: an idle one of the
  // pool (with its open connections) or a new one. Empty when out of memory.
  MultiLease lease();

 private:
  friend class MultiLease;
  HttpTransport() = default;
  void give_back(CURLM* multi);
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::string user_agent_;
  std::chrono::milliseconds connect_timeout_{};
  std::mutex locks_[CURL_LOCK_DATA_LAST];
  std::mutex pool_mutex_;
  std::vector<CURLM*> idle_;
};

// Runs the transfer of `easy`, already added to `multi`, to its end on the
// calling thread; libcurl's own result of the transfer.
CURLcode run_transfer(CURLM* multi, CURL* easy);

// Collects status and headers of the final response (interim 1xx heads are
// dropped) through CURLOPT_HEADERFUNCTION.
struct HeadCollector {
  long status = 0;
  bool complete = false;
  std::vector<std::pair<std::string, std::string>> headers;
  static size_t on_header(char* data, size_t size, size_t count, void* self);
};

// Header list for a request: the caller's headers plus "Expect:" so uploads
// never wait for a 100-continue.
curl_slist* make_header_list(const std::vector<std::pair<std::string, std::string>>& headers);

std::string curl_error_text(CURLcode code, const char* buffer);
// "no response within {}s" with the whole seconds.
std::string deadline_message(std::chrono::milliseconds timeout);

}  // namespace borvix::client
