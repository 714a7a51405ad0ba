// The ask's request and its streamed answer: a multipart upload on a multi
// handle that the reader drives itself, so every wait has its own limit and
// nothing buffers ahead of the reader.
#include <fmt/format.h>

#include "borvix/client/service_client.hpp"
#include "http_transport.hpp"

namespace borvix::client {

using Clock = std::chrono::steady_clock;

namespace {

class CurlBodySource final : public ByteSource {
 public:
  CurlBodySource() = default;
  ~CurlBodySource() override {
    if (added_) curl_multi_remove_handle(multi_.get(), easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (mime_) curl_mime_free(mime_);
    if (headers_) curl_slist_free_all(headers_);
    // The multi handle goes back to the pool only once the transfer is out of it.
    multi_ = MultiLease();
  }

  // Sets up the transfer; false with `error` filled when the library refuses.
  bool start(const ServiceClient& client, const ExplainUpload& upload, std::string& error) {
    easy_ = client.http->new_handle(client.explain_url.text);
    multi_ = client.http->lease();
    if (!easy_ || !multi_) {
      error = "out of memory";
      return false;
    }
    mime_ = curl_mime_init(easy_);
    curl_mimepart* request = curl_mime_addpart(mime_);
    curl_mime_name(request, "request");
    curl_mime_data(request, upload.request_json.data(), upload.request_json.size());
    curl_mime_type(request, "application/json");
    curl_mimepart* capture = curl_mime_addpart(mime_);
    curl_mime_name(capture, "capture");
    curl_mime_data(capture, upload.picture.data(), upload.picture.size());
    curl_mime_type(capture, std::string(image_format_content_type(upload.format)).c_str());
    headers_ = make_header_list({{"authorization", "Bearer " + client.token}, {kProtocolHeader, kProtocolVersion}});
    curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HeadCollector::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &head_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlBodySource::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (CURLMcode rc = curl_multi_add_handle(multi_.get(), easy_); rc != CURLM_OK) {
      error = curl_multi_strerror(rc);
      return false;
    }
    added_ = true;
    return true;
  }

  // Drives the transfer until the head is complete. TimedOut, Failed or Data
  // (the head is in; any early body bytes stay buffered).
  BodyPiece wait_for_head(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!head_.complete) {
      if (done_) {
        if (result_ != CURLE_OK) return failed();
        break;  // ended without a body: the head is all there is
      }
      if (!drive(deadline)) return BodyPiece{BodyPiece::Status::TimedOut, {}, {}};
    }
    return BodyPiece{BodyPiece::Status::Data, {}, {}};
  }

  BodyPiece next_piece(Clock::duration limit) override {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (!buffer_.empty()) {
        BodyPiece p{BodyPiece::Status::Data, std::move(buffer_), {}};
        buffer_.clear();
        return p;
      }
      if (done_) return result_ == CURLE_OK ? BodyPiece{BodyPiece::Status::End, {}, {}} : failed();
      if (!drive(deadline)) return BodyPiece{BodyPiece::Status::TimedOut, {}, {}};
    }
  }

  long status() const { return head_.status; }
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : head_.headers) {
      if (k == name) return v;
    }
    return std::nullopt;
  }

 private:
  // One step of the transfer; false when the deadline passed with nothing new.
  bool drive(Clock::time_point deadline) {
    int running = 0;
    if (CURLMcode rc = curl_multi_perform(multi_.get(), &running); rc != CURLM_OK) {
      finish(CURLE_RECV_ERROR, curl_multi_strerror(rc));
      return true;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) finish(msg->data.result, nullptr);
    }
    if (done_ || !buffer_.empty() || head_.complete != head_seen_) {
      head_seen_ = head_.complete;
      return true;
    }
    auto now = Clock::now();
    if (now >= deadline) return false;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
    return true;
  }

  void finish(CURLcode code, const char* text) {
    done_ = true;
    result_ = code;
    if (code != CURLE_OK) error_ = text ? std::string(text) : curl_error_text(code, errbuf_);
  }

  BodyPiece failed() const { return BodyPiece{BodyPiece::Status::Failed, {}, error_}; }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    static_cast<CurlBodySource*>(self)->buffer_.append(data, size * count);
    return size * count;
  }

  // The lease keeps the transport alive as long as the transfer: the handle
  // uses its shared caches even after the client that started it was replaced.
  MultiLease multi_;
  bool added_ = false;
  CURL* easy_ = nullptr;
  curl_mime* mime_ = nullptr;
  curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {0};
  HeadCollector head_;
  bool head_seen_ = false;
  std::string buffer_;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::string error_;
};

}  // namespace

ClientResult<StreamingResponse> open_explain_stream(const ServiceClient& client, const ExplainUpload& upload,
                                                    Clock::duration head_limit) {
  if (!client.http) return tl::unexpected(ClientError::unreachable("the client has no transport"));
  auto source = std::make_unique<CurlBodySource>();
  std::string error;
  if (!source->start(client, upload, error)) return tl::unexpected(ClientError::unreachable(error));
  BodyPiece head = source->wait_for_head(head_limit);
  if (head.status == BodyPiece::Status::TimedOut) {
    return tl::unexpected(ClientError::unreachable(
        deadline_message(std::chrono::duration_cast<std::chrono::milliseconds>(head_limit))));
  }
  if (head.status == BodyPiece::Status::Failed) return tl::unexpected(ClientError::unreachable(head.error));
  StreamingResponse out;
  out.status = source->status();
  out.content_type = source->header("content-type");
  out.body = std::move(source);
  return out;
}

ClientError read_api_error(StreamingResponse& response, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  std::string body;
  while (response.body) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return ClientError::api(default_api_error(response.status));
    BodyPiece piece = response.body->next_piece(left);
    if (piece.status == BodyPiece::Status::Data) {
      // An error body that large is not the service's error document.
      if (piece.bytes.size() > kMaxResponseBody - body.size()) {
        return ClientError::api(default_api_error(response.status));
      }
      body += piece.bytes;
      continue;
    }
    if (piece.status != BodyPiece::Status::End) return ClientError::api(default_api_error(response.status));
    break;
  }
  return read_api_error(response.status, body);
}

}  // namespace borvix::client
