#pragma once
// The libcurl state shared by every copy of a ServiceClient: one share handle
// (connection cache, DNS cache, TLS sessions) so requests from any thread reuse
// connections, and the easy-handle settings common to every request.
#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <string>

#include "borvix/client/service_client.hpp"

namespace borvix::client {

class HttpTransport {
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

 private:
  HttpTransport() = default;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::string user_agent_;
  std::chrono::milliseconds connect_timeout_{};
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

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
