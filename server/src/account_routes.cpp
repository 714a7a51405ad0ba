// The signed-in account endpoints: status, usage, devices, billing, export,
// deletion and the links the site hands out.
#include <chrono>

#include <nlohmann/json.hpp>

#include "server_state.hpp"

namespace borvix::server {

using nlohmann::ordered_json;

namespace {
// Unix time in seconds, seven days after the call, so the reported reset moves forward with each
// request instead of marking a fixed weekly boundary.
std::uint64_t week_from_now() {
  auto now = std::chrono::system_clock::now() + std::chrono::hours(24 * 7);
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

// Builds the reply shared by the announce and forget routes. An entry is flagged as current when
// its id equals the second argument, and forget passes 0 there because it has no calling device to
// point out.
ordered_json device_list(const std::vector<Device>& devices, std::int64_t current) {
  ordered_json list = ordered_json::array();
  for (const auto& d : devices) {
    // A device without a name gets an explicit JSON null, so the key is present in each entry.
    list.push_back({{"id", d.id},
                    {"name", d.name ? ordered_json(*d.name) : ordered_json(nullptr)},
                    {"added", d.added},
                    {"last_used", "2026-01-02T00:00:00Z"},
                    {"current", d.id == current}});
  }
  return {{"devices", list}, {"limit", 3}};
}

// ordered_json keeps insertion order, so the fields go out in the order the handlers list them.
void json_reply(httplib::Response& res, const ordered_json& body) { res.set_content(body.dump(), "application/json"); }

// Parses a JSON request body; on failure a 400 is already written.
std::optional<nlohmann::json> json_body(const httplib::Request& req, httplib::Response& res) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value, which
  // the next test catches.
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  // rfind with position 0 is a prefix test. "application/json; charset=utf-8" passes, while a
  // missing header reads as empty text and is refused.
  if (body.is_discarded() || !body.is_object() ||
      req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    send_api_error(res, 400, "internal", "The request body is not a JSON object.");
    return std::nullopt;
  }
  return body;
}

// The port is read on each call because main sets it only after binding, which happens after the
// routes are added.
std::string site(const ServerState& state) { return "http://127.0.0.1:" + std::to_string(state.port); }
}  // namespace

// The handlers keep a reference to the state, so it must outlive the server. Each route goes
// through the wrapper below, and a new signed-in route has to do the same to get the token check.
void add_account_routes(httplib::Server& server, ServerState& state) {
  // Every signed-in route: a scripted answer wins, then the token is checked.
  auto signed_in = [&state](auto handler) {
    // The handler is copied into the returned lambda because that lambda outlives this call; the
    // state is shared by reference.
    return [&state, handler](const httplib::Request& req, httplib::Response& res) {
      if (answer_scripted(state, req, res)) return;
      if (!require_token(state, req, res)) return;
      handler(req, res);
    };
  };

  server.Get("/v1/me", signed_in([&state](const httplib::Request&, httplib::Response& res) {
    json_reply(res, {{"email", "dev@borvix.invalid"},
                     {"plan", "dovi"},
                     {"credits", state.credits()},
                     {"unlimited", false},
                     {"follow_ups_per_capture", 3},
                     {"follow_ups_this_week", {{"remaining", 20}, {"resets_at", week_from_now()}}}});
  }));

  server.Get("/v1/usage", signed_in([&state](const httplib::Request&, httplib::Response& res) {
    // Usage is derived from what is left of 100: 93 credits left means 7 used. The subtraction is
    // unsigned, so it relies on credits() not exceeding 100. The same figure serves as the
    // 24-hour, 30-day and cycle count.
    const std::uint32_t used = 100 - state.credits();
    json_reply(res, {{"plan", "dovi"},
                     {"analyses_24h", used},
                     {"analyses_24h_limit", 50},
                     {"analyses_30d", used},
                     {"analyses_30d_limit", nullptr},
                     {"credits_this_cycle", used},
                     {"credits_cycle_cap", 100},
                     {"credits_remaining", state.credits()},
                     {"follow_ups_per_capture", 3},
                     {"heading", "Your usage"},
                     {"summary", std::to_string(state.credits()) + " credits left this cycle."},
                     {"rows",
                      {{{"label", "Credits"}, {"value", std::to_string(used) + " of 100"}, {"used", used},
                        {"limit", 100}},
                       {{"label", "Follow-ups per capture"}, {"value", "3"}}}},
                     {"note", "Local development service."},
                     {"unlimited", false}});
  }));

  server.Post("/v1/devices", signed_in([&state](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto device = body->find("device");
    auto name = body->find("name");
    // Both keys must be there and the size must be 2, so an extra key is refused as well. The name
    // may be null but not left out.
    if (body->size() != 2 || device == body->end() || !device->is_string() || name == body->end() ||
        !(name->is_string() || name->is_null())) {
      send_api_error(res, 400, "internal", "Expected {\"device\": text, \"name\": text or null}.");
      return;
    }
    // announce() receives this variable and has to run before device_list() compares the ids with
    // it.
    std::int64_t current = 0;
    auto list = state.announce(device->get<std::string>(),
                               name->is_string() ? std::optional(name->get<std::string>()) : std::nullopt, current);
    json_reply(res, device_list(list, current));
  }));

  server.Post("/v1/devices/forget", signed_in([&state](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto id = body->find("id");
    // An integer such as 3 passes, but 3.0 and "3" do not. Extra keys are tolerated here, unlike
    // in the announce route.
    if (id == body->end() || !id->is_number_integer()) {
      send_api_error(res, 400, "internal", "Expected {\"id\": integer}.");
      return;
    }
    json_reply(res, device_list(state.forget(id->get<std::int64_t>()), 0));
  }));

  server.Get("/v1/billing/summary", signed_in([](const httplib::Request&, httplib::Response& res) {
    json_reply(res, {{"subscribed", true},
                     {"plan", "dovi"},
                     {"status", "active"},
                     {"current_period_end", "2027-01-01T00:00:00Z"}});
  }));

  server.Post("/v1/billing/portal", signed_in([&state](const httplib::Request&, httplib::Response& res) {
    json_reply(res, {{"url", site(state) + "/billing"}});
  }));

  server.Post("/v1/checkout", signed_in([&state](const httplib::Request& req, httplib::Response& res) {
    // The term comes in the query; a form body is accepted too.
    std::string term = req.has_param("term") ? req.get_param_value("term") : "monthly";
    // Just two exact words get past this test, so the term can be put into the link without
    // escaping. A request without a term counts as monthly, but an empty one is refused.
    if (term != "monthly" && term != "annual") {
      send_api_error(res, 422, "unsupported_content", "Unknown billing term.");
      return;
    }
    json_reply(res, {{"url", site(state) + "/checkout?term=" + term}});
  }));

  server.Post("/v1/site-code", signed_in([&state](const httplib::Request&, httplib::Response& res) {
    // The number comes from the same next_ask() that numbers the explain requests, so both draw on
    // one sequence.
    json_reply(res, {{"code", "dev-" + std::to_string(state.next_ask())}});
  }));

  server.Get("/v1/account/export", signed_in([&state](const httplib::Request&, httplib::Response& res) {
    ordered_json devices = ordered_json::array();
    // The export carries each device's own text, which device_list leaves out, and omits the name
    // and dates.
    for (const auto& d : state.devices()) devices.push_back({{"id", d.id}, {"device", d.device}});
    json_reply(res, {{"email", "dev@borvix.invalid"}, {"plan", "dovi"}, {"credits", state.credits()},
                     {"devices", devices}});
  }));

  // Only the status is set: the handler does not touch the state, so tokens, devices and credits
  // stay as they were.
  server.Delete("/v1/account", signed_in([](const httplib::Request&, httplib::Response& res) { res.status = 204; }));
}

}  // namespace borvix::server
