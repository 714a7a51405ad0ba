#include "server_state.hpp"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

namespace borvix::server {

std::string ServerState::bearer(const httplib::Request& req) const {
  const std::string auth = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // The scheme must match exactly, including case and the single space. A header of just "Bearer "
  // also yields an empty string, which token_accepted refuses.
  if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0) return {};
  return auth.substr(prefix.size());
}

bool ServerState::token_accepted(const httplib::Request& req) const {
  const std::string token = bearer(req);
  return !token.empty() && tokens.count(token) > 0;
}

std::optional<ScriptedResponse> ServerState::take_script(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if (it->path != path) continue;
    ScriptedResponse r = *it;
    // The copy above comes first because erase invalidates the iterator. With times 2, the first
    // call leaves 1 and the second reaches 0 and removes the entry; a value not above zero is
    // never counted down.
    if (it->times > 0 && --it->times == 0) scripts_.erase(it);
    return r;
  }
  return std::nullopt;
}

void ServerState::add_script(ScriptedResponse r) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(r));
}

void ServerState::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

void ServerState::record_question(const std::string& question) {
  if (!control_enabled) return;
  std::lock_guard lock(mutex_);
  questions_.push_back(question);
}

std::vector<std::string> ServerState::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::uint32_t ServerState::spend_credit() {
  std::lock_guard lock(mutex_);
  // Stops at zero, since the unsigned count would otherwise wrap to a huge balance.
  if (credits_ > 0) --credits_;
  return credits_;
}

std::uint32_t ServerState::credits() const {
  std::lock_guard lock(mutex_);
  return credits_;
}

std::uint64_t ServerState::next_ask() {
  std::lock_guard lock(mutex_);
  return ++asks_;
}

std::vector<Device> ServerState::announce(const std::string& device, const std::optional<std::string>& name,
                                          std::int64_t& current_id) {
  std::lock_guard lock(mutex_);
  for (auto& d : devices_) {
    if (d.device == device) {
      // A repeat announcement keeps the id but replaces the name, even with none.
      d.name = name;
      current_id = d.id;
      return devices_;
    }
  }
  devices_.push_back(Device{next_device_++, device, name, "2026-01-01T00:00:00Z"});
  current_id = devices_.back().id;
  return devices_;
}

std::vector<Device> ServerState::forget(std::int64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(devices_, [&](const Device& d) { return d.id == id; });
  return devices_;
}

std::vector<Device> ServerState::devices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

void ServerState::pause(int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping && std::chrono::steady_clock::now() < end) {
    // Steps of at most 10 ms bound how long a stop goes unnoticed; zero or negative waits never
    // enter the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
  }
}

void send_api_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  res.status = status;
  nlohmann::ordered_json body = {{"code", code}, {"message", message}, {"upgrade", false}};
  res.set_content(body.dump(), "application/json");
}

bool require_token(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  if (state.token_accepted(req)) return true;
  send_api_error(res, 401, "unauthenticated", "Sign in to use Borvix.");
  return false;
}

bool answer_scripted(ServerState& state, const httplib::Request& req, httplib::Response& res) {
  auto script = state.take_script(req.path);
  if (!script) return false;
  state.pause(script->delay_ms);
  res.status = script->status;
  for (const auto& [k, v] : script->headers) res.set_header(k, v);
  if (script->trickle_ms <= 0) {
    res.set_content(script->body, script->content_type);
    return true;
  }
  // The provider runs after this function has returned, so it shares ownership of the body instead
  // of referring to the local script.
  auto body = std::make_shared<std::string>(script->body);
  const int gap = script->trickle_ms;
  res.set_chunked_content_provider(script->content_type,
                                   [&state, body, gap](size_t offset, httplib::DataSink& sink) {
                                     if (offset >= body->size()) {
                                       sink.done();
                                       return true;
                                     }
                                     // The first byte goes out without a gap. For "abc", offsets
                                     // 0, 1 and 2 each send one byte, and offset 3 ends the body.
                                     if (offset > 0) state.pause(gap);
                                     if (state.stopping) return false;
                                     return sink.write(body->data() + offset, 1);
                                   });
  return true;
}

}  // namespace borvix::server
