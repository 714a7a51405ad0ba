/*
 * Carries one ask from its input to panel events on a blocking thread. ask_and_stream gets the
 * service client, open_stream checks and sends the request, and stream_answer reads events until
 * the stream ends or the conversation is no longer the open one. The conversation is shared with
 * other threads, so the helpers here find it by id under its lock and never keep a reference to
 * it. Text and signature are stored in the conversation before the matching event is emitted.
 */
#include "app/ask/ask_stream.hpp"

#include <chrono>
#include <variant>

#include "app/ask/ask_request.hpp"
#include "app/ask/conversation.hpp"
#include "app/ask/follow_up_allowance.hpp"
#include "app/ask/panel_events.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "borvix/client/answer_stream.hpp"
#include "borvix/common/heap.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

using client::ClientError;

namespace {

// Appends under the lock, only to the ask's own conversation.
bool append_answer(std::uint64_t id, const std::string& text) {
  // The id is compared under the same lock as the append, because the conversation can be replaced
  // after stream_answer's own check.
  return with_live_conversation([&](std::optional<LiveConversation>& c) {
    if (!c || c->id != id) return false;
    c->answer += text;
    return true;
  });
}

bool record_done(std::uint64_t id, const client::StreamDone& done) {
  return with_live_conversation([&](std::optional<LiveConversation>& c) {
    if (!c || c->id != id) return false;
    c->pending_signature = done.signature;
    // A stream that names no thread leaves the id known so far in place.
    if (done.thread_id) c->thread_id = done.thread_id;
    return true;
  });
}

void report_failure(shell::AppHandle& app, const client::ServiceClient& service, const ClientError& error,
                    std::uint64_t id) {
  std::string text = explain_request_failure(app, service, error);
  // A conversation that was replaced gets no failure event, but finish_ask is called with its id
  // either way.
  if (is_live_conversation(id)) emit_ask_failed(app, text, is_retryable(error), wants_upgrade(error));
  finish_ask(app, id);
}

// Sends the request; the open stream or the failure.
client::ClientResult<client::AnswerStream> open_stream(shell::AppHandle& app, const client::ServiceClient& service,
                                                       const AskInput& input) {
  if (auto ok = check_ask_input(input); !ok) return make_unexpected(ok.error());
  client::ExplainUpload upload;
  upload.request_json = ask_request_json(input, service.version, service.platform);
  upload.picture = input.picture;
  upload.format = input.content.format;
  auto deadline = response_deadline(service.timeout, upload.request_json.size() + upload.picture.size());
  // The clock starts before the request is opened, so the time handed to the stream includes the
  // wait for the response.
  auto started = std::chrono::steady_clock::now();
  auto response = client::open_explain_stream(service, upload, deadline);
  if (!response) return make_unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return make_unexpected(client::read_api_error(*response, service.timeout));
  }
  std::string content_type = response->content_type.value_or(std::string());
  if (!is_event_stream_type(content_type)) {
    // The type is quoted in the error only when it is all visible ASCII, spaces and tabs:
    // "text/html" is shown, while one with a control character leaves the quotes empty.
    bool readable = true;
    for (char c : content_type) {
      auto u = static_cast<unsigned char>(c);
      if (!(u == '\t' || (u >= 32 && u <= 126))) readable = false;
    }
    return make_unexpected(
        ClientError::unreadable("expected an event stream, got `" + (readable ? content_type : std::string()) + "`"));
  }
  client::AnswerStream stream(std::move(response->body), started, service.timeout);
  // Reached only after a 2xx status and an event stream type, so a refused request is not noted as
  // accepted.
  note_request_accepted(app, service);
  return stream;
}

}  // namespace

void ask_and_stream(shell::AppHandle& app, AskInput input, std::uint64_t id) {
  auto service = service_client();
  if (!service) {
    // Without a service client nothing is sent; the ask still ends through finish_ask.
    if (is_live_conversation(id)) emit_ask_failed(app, "Sign in to Borvix to start capturing.", false, false);
    finish_ask(app, id);
    return;
  }
  auto stream = open_stream(app, *service, input);
  if (!stream) {
    report_failure(app, *service, stream.error(), id);
    return;
  }
  stream_answer(app, *stream, id);
}

void stream_answer(shell::AppHandle& app, client::AnswerStream& stream, std::uint64_t id) {
  while (true) {
    auto item = stream.next_event();
    if (!item) {
      // The end of the stream is the only place in this loop that calls finish_ask.
      finish_ask(app, id);
      return;
    }
    if (!is_live_conversation(id)) return;  // replaced or closed: end silently
    if (!*item) {
      const ClientError& e = item->error();
      // An error item does not end the loop: reading goes on until next_event gives nothing, and
      // finish_ask runs then.
      emit_ask_failed(app, client::client_error_message(e), is_retryable(e), wants_upgrade(e));
      continue;
    }
    std::visit(
        [&](const auto& event) {
          using E = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<E, client::StreamStarted>) {
            emit_to_panel(app, "borvix://started", {{"model", event.model}, {"request_id", event.request_id}});
          } else if constexpr (std::is_same_v<E, client::StreamDelta>) {
            // This return leaves only the visitor. The loop reads one more item and then ends at
            // the is_live_conversation check, or at the end of the stream.
            if (!append_answer(id, event.text)) return;
            emit_to_panel(app, "borvix://delta",
                          {{"first_token_ms", millis_or_null(stream.first_token())}, {"text", event.text}});
          } else if constexpr (std::is_same_v<E, client::StreamDone>) {
            if (!record_done(id, event)) return;
            record_follow_up_allowance(app, event.follow_ups_per_capture, event.follow_ups_this_week);
            emit_to_panel(app, "borvix://done",
                          {{"allowance", event.allowance ? client::write_allowance(*event.allowance) : nullptr},
                           {"credits_remaining", event.credits_remaining},
                           {"first_token_ms", millis_or_null(stream.first_token())},
                           {"input_tokens", event.usage.input_tokens},
                           {"output_tokens", event.usage.output_tokens},
                           {"total_ms", millis_or_null(stream.total())}});
          } else {
            // The remaining event type is taken to carry an `error`; adding one without that
            // member fails to compile here.
            emit_ask_failed(app, event.error.message, is_retryable(event.error.code), event.error.upgrade);
          }
        },
        **item);
  }
}

void spawn_ask(shell::AppHandle& app, AskInput input, std::uint64_t id) {
  // The task keeps a plain pointer, so `app` has to outlive it. The input is moved on into
  // ask_and_stream by value, which lets the picture be freed before the heap is trimmed.
  auto* handle = &app;
  // Never queued behind stalled requests: the user is watching for this answer.
  runtime().spawn_blocking_at_once([handle, input = std::move(input), id]() mutable {
    ask_and_stream(*handle, std::move(input), id);
    // The picture, the request and the stream are gone by now.
    return_free_heap_when_quiet();
  });
}

}  // namespace borvix::app
