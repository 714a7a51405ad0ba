#pragma once
// What the stand-in service remembers while it runs: accepted tokens, the
// account's credits and devices, and responses scripted by tests.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

namespace borvix::server {

struct ScriptedResponse {
  std::string path;  // exact request path
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  int times = -1;  // -1: every request; otherwise how many more requests it answers
  int delay_ms = 0;  // wait before the head
  int trickle_ms = 0;  // send the body a byte at a time, this far apart
};

struct Device {
  std::int64_t id = 0;
  std::string device;
  std::optional<std::string> name;
  std::string added;
};

class ServerState {
 public:
  std::set<std::string> tokens;
  bool control_enabled = false;
  std::string updates_dir;
  std::atomic<bool> stopping{false};
  int port = 0;

  bool token_accepted(const httplib::Request& req) const;
  std::string bearer(const httplib::Request& req) const;

  // Takes the scripted response for a path, if any (counting it down).
  std::optional<ScriptedResponse> take_script(const std::string& path);
  void add_script(ScriptedResponse r);
  void clear_scripts();

  // The question of each well-formed ask, in arrival order; kept under test control only.
  void record_question(const std::string& question);
  std::vector<std::string> questions() const;

  std::uint32_t spend_credit();
  std::uint32_t credits() const;
  std::uint64_t next_ask();

  // Registers (or renames) a device and answers the list with it current.
  std::vector<Device> announce(const std::string& device, const std::optional<std::string>& name,
                               std::int64_t& current_id);
  std::vector<Device> forget(std::int64_t id);
  std::vector<Device> devices() const;

  // Sleeps in small steps, returning early once the server stops.
  void pause(int ms) const;

 private:
  mutable std::mutex mutex_;
  std::vector<ScriptedResponse> scripts_;
  std::vector<std::string> questions_;
  std::uint32_t credits_ = 100;
  std::uint64_t asks_ = 0;
  std::vector<Device> devices_;
  std::int64_t next_device_ = 1;
};

// Routes of each area.
void add_account_routes(httplib::Server& server, ServerState& state);
void add_explain_routes(httplib::Server& server, ServerState& state);
void add_control_routes(httplib::Server& server, ServerState& state);
void add_site_routes(httplib::Server& server, ServerState& state);

// Replies with the service's error document.
void send_api_error(httplib::Response& res, int status, const std::string& code, const std::string& message);
// Answers from a scripted response when one is set for this path; true if so.
bool answer_scripted(ServerState& state, const httplib::Request& req, httplib::Response& res);
// Checks the bearer token; on refusal the 401 is already written.
bool require_token(ServerState& state, const httplib::Request& req, httplib::Response& res);

}  // namespace borvix::server
