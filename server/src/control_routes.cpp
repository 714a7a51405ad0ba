// Test control, only when started with --control: tests script the answer of
// any path (status, body, headers, delays, trickled bodies) and read the
// questions the service was asked.
#include <nlohmann/json.hpp>

#include "server_state.hpp"

namespace borvix::server {

// Reads one scripted response from JSON; false when its shape is wrong.
bool read_script(const nlohmann::json& j, ScriptedResponse& out) {
  if (!j.is_object() || !j.contains("path") || !j["path"].is_string()) return false;
  out.path = j["path"].get<std::string>();
  out.status = j.value("status", 200);
  out.body = j.value("body", std::string());
  // Bytes JSON text cannot carry (invalid UTF-8), given as hexadecimal pairs.
  if (j.contains("body_hex") && j["body_hex"].is_string()) {
    const auto hex = j["body_hex"].get<std::string>();
    if (hex.size() % 2 != 0) return false;
    out.body.clear();
    auto nibble = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out.body.push_back(static_cast<char>(hi * 16 + lo));
    }
  }
  out.content_type = j.value("content_type", std::string("application/json"));
  out.times = j.value("times", -1);
  out.delay_ms = j.value("delay_ms", 0);
  out.trickle_ms = j.value("trickle_ms", 0);
  if (j.contains("headers") && j["headers"].is_object()) {
    for (const auto& [k, v] : j["headers"].items()) {
      if (v.is_string()) out.headers.emplace_back(k, v.get<std::string>());
    }
  }
  return true;
}

void add_control_routes(httplib::Server& server, ServerState& state) {
  if (!state.control_enabled) return;
  server.Post("/_control/respond", [&state](const httplib::Request& req, httplib::Response& res) {
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    ScriptedResponse r;
    if (j.is_discarded() || !read_script(j, r)) {
      res.status = 400;
      res.set_content("expected {\"path\": ..., \"status\": ..., \"body\": ...}", "text/plain");
      return;
    }
    state.add_script(std::move(r));
    res.status = 204;
  });
  server.Get("/_control/questions", [&state](const httplib::Request&, httplib::Response& res) {
    res.set_content(nlohmann::json(state.questions()).dump(), "application/json");
  });
  server.Post("/_control/reset", [&state](const httplib::Request&, httplib::Response& res) {
    state.clear_scripts();
    res.status = 204;
  });
}

}  // namespace borvix::server
