// POST /v1/explain: checks the multipart upload and answers with a stream of
// server-sent events built from it.
#include <nlohmann/json.hpp>

#include "answer_script.hpp"
#include "server_state.hpp"

namespace borvix::server {

namespace {
// The request's problem in a sentence, or empty when it is well formed.
std::string check_upload(const httplib::Request& req, AskFacts& facts) {
  // The facts are filled in as the checks proceed, so after a refusal they are incomplete; the
  // caller uses them only when the returned text is empty.
  if (!req.is_multipart_form_data()) return "The request is not multipart/form-data.";
  if (!req.has_file("request") || !req.has_file("capture")) return "The request needs the parts request and capture.";
  const auto request = req.get_file_value("request");
  const auto capture = req.get_file_value("capture");
  if (!request.filename.empty() || !capture.filename.empty()) return "The parts must not carry file names.";
  if (request.content_type != "application/json") return "The request part must be application/json.";
  auto json = nlohmann::json::parse(request.content, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return "The request part is not a JSON object.";
  // An absent key yields null, which fails the object test below, so missing and wrongly typed
  // content share one refusal. The const reference keeps the returned temporary alive.
  const auto& content = json.value("content", nlohmann::json());
  if (!content.is_object() || content.value("kind", "") != "image") return "content.kind must be image.";
  facts.format = content.value("format", "");
  if (facts.format != "png" && facts.format != "jpeg" && facts.format != "webp") return "Unknown picture format.";
  // The parser stores non-negative whole numbers as unsigned, so 800 passes while -1 and 800.0 are
  // refused.
  if (!content.contains("width") || !content["width"].is_number_unsigned() || !content.contains("height") ||
      !content["height"].is_number_unsigned()) {
    return "content.width and content.height must be unsigned integers.";
  }
  facts.width = content["width"].get<std::uint32_t>();
  facts.height = content["height"].get<std::uint32_t>();
  if (facts.width == 0 || facts.height == 0) return "The picture has no area.";
  const auto& client = json.value("client", nlohmann::json());
  if (!client.is_object() || !client.contains("version") || !client["version"].is_string() ||
      !client.contains("platform") || !client["platform"].is_string()) {
    return "client.version and client.platform are required.";
  }
  // The format is already one of three words, so the type must match exactly: a jpeg needs
  // image/jpeg, and image/jpg is refused.
  if (capture.content_type != "image/" + facts.format) return "The capture part's type does not match its format.";
  if (capture.content.empty()) return "The capture is empty.";
  const std::string& b = capture.content;
  // Each size test comes before the compares it protects, since compare() throws when its start
  // lies past the end. For webp, bytes 4 to 7 hold the RIFF length, which varies, and are skipped.
  const bool magic = (facts.format == "webp" && b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 &&
                      b.compare(8, 4, "WEBP") == 0) ||
                     (facts.format == "jpeg" && b.size() >= 2 && b.compare(0, 2, "\xFF\xD8") == 0) ||
                     (facts.format == "png" && b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0);
  if (!magic) return "The capture is not a " + facts.format + " picture.";
  facts.picture_bytes = b.size();
  if (json.contains("turns")) {
    // Refusing an empty array lets a turn count above 0 mean a follow-up, as the question check
    // below relies on.
    if (!json["turns"].is_array() || json["turns"].empty()) return "turns must be a non-empty array when present.";
    for (const auto& t : json["turns"]) {
      if (!t.is_object() || !t.contains("answer") || !t["answer"].is_string()) return "Each turn needs an answer.";
    }
    facts.turns = json["turns"].size();
  }
  if (json.contains("question")) {
    if (!json["question"].is_string()) return "question must be text.";
    facts.question = json["question"].get<std::string>();
  }
  // This has to wait until both turns and question have been read.
  if (facts.turns > 0 && facts.question.empty()) return "A follow-up needs a question.";
  facts.model = "balanced";
  if (json.contains("model")) {
    // Comparing a JSON value of another type with text is simply unequal, so a number or null is
    // refused here without an exception.
    if (json["model"] != "balanced" && json["model"] != "best") return "model must be balanced or best.";
    facts.model = json["model"].get<std::string>();
  }
  // The thread id is only checked for its type; it is not stored in the facts.
  if (json.contains("thread_id") && !json["thread_id"].is_string()) return "thread_id must be text.";
  return {};
}

// Pairs a scripted status with its error code: "scenario:status:429" answers rate_limited, and a
// status not listed falls back to internal.
std::string code_for_status(int status) {
  switch (status) {
    case 401:
      return "unauthenticated";
    case 402:
      return "out_of_credits";
    case 409:
      return "already_registered";
    case 413:
      return "payload_too_large";
    case 415:
    case 422:
      return "unsupported_content";
    case 429:
      return "rate_limited";
    case 502:
    case 503:
    case 504:
      return "provider_unavailable";
    default:
      return "internal";
  }
}
}  // namespace

void add_explain_routes(httplib::Server& server, ServerState& state) {
  server.Post("/v1/explain", [&state](const httplib::Request& req, httplib::Response& res) {
    if (answer_scripted(state, req, res)) return;
    if (!require_token(state, req, res)) return;
    // A missing header reads as empty text, so it is refused like a wrong version, before the
    // upload is examined.
    if (req.get_header_value("x-borvix-protocol") != "2") {
      send_api_error(res, 422, "unsupported_content", "Borvix could not send that capture. Try updating.");
      return;
    }
    AskFacts facts;
    if (std::string problem = check_upload(req, facts); !problem.empty()) {
      send_api_error(res, 422, "unsupported_content", problem);
      return;
    }
    // Recorded only after the upload passes, but before the scenario is applied, so questions that
    // lead to a scripted refusal are listed too. A capture without a question is recorded as empty
    // text.
    state.record_question(facts.question);
    const Scenario scenario = scenario_of(facts.question);
    // This scenario and the json one return early, so they neither take an ask number nor spend a
    // credit.
    if (scenario.name == "status") {
      const int status = scenario.number > 0 ? scenario.number : 500;
      send_api_error(res, status, code_for_status(status), "Scripted refusal " + std::to_string(status) + ".");
      return;
    }
    if (scenario.name == "json") {
      res.set_content("{\"type\":\"done\"}", "application/json");
      return;
    }
    // The handler has not returned yet, so the client waits without having received even the
    // status line.
    if (scenario.name == "head") state.pause(scenario.number < 0 ? 60000 : scenario.number);
    // The ask number and remaining credits must be set before answer_frames() runs, because it
    // writes them into the started and done events.
    facts.ask = state.next_ask();
    facts.credits_left = state.spend_credit();
    // The provider runs after this handler has returned, so the frames and the position live in
    // shared pointers that it holds; locals captured by reference would be gone.
    auto frames = std::make_shared<std::vector<Frame>>(answer_frames(facts, scenario));
    auto next = std::make_shared<std::size_t>(0);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream", [&state, frames, next](size_t, httplib::DataSink& sink) {
          // The library calls the provider repeatedly, and each call sends one frame. Once none
          // are left, done() ends the body properly.
          if (*next >= frames->size()) {
            sink.done();
            return true;
          }
          const Frame& f = (*frames)[(*next)++];
          state.pause(f.pause_ms);
          // Checked after the pause, because shutdown may have begun during it.
          if (state.stopping) return false;
          // An empty frame is a pure pause and is not written, as a zero-length chunk marks the
          // end of a chunked body.
          if (!f.bytes.empty() && !sink.write(f.bytes.data(), f.bytes.size())) return false;
          // Returning false for a drop frame breaks off the response after its bytes were written,
          // so the client sees a body without its proper end.
          return !f.drop;
        });
  });
}

}  // namespace borvix::server
