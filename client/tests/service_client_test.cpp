/*
 * Checks the service client against a live borvix-server process, and its address rules without
 * one. A fixture test builds a client with client_for and calls the fetch and post functions;
 * where it needs a refusal, a broken body or a slow one, script first posts that answer to the
 * server's control endpoint. Results are judged by value or by the kind of ClientError: Api for a
 * refusal by status, Unreadable for a success whose body will not do, Unreachable when no answer
 * came in time. A script holds for one path and must be posted before the call it is meant for.
 */
#include <gtest/gtest.h>

#include <thread>

#include "printers.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/client/service_client.hpp"
#include "server_process.hpp"

using namespace borvix::client;
using namespace borvix::client::testing;
using namespace std::chrono_literals;

namespace {
// The last two ClientConfig fields are time limits: 2s for connecting, then `timeout` for the
// whole answer, which the deadline test cuts to 1s.
ServiceClient client_for(const std::string& base, std::string token = kTestToken,
                         std::chrono::milliseconds timeout = 5s) {
  auto c = build_service_client(ClientConfig{base, std::move(token), "1.0.25", "linux", 2s, timeout});
  EXPECT_TRUE(c);
  return *c;
}

// Scripts the server's next answer for a path.
void script(const ServerProcess& server, const nlohmann::json& response) {
  // Scripting goes through a client of its own with the good token, so it leaves the tested
  // client's connections alone.
  auto c = client_for(server.base());
  HttpRequest r;
  r.method = "POST";
  r.url = *join_base_url(server.base(), "/_control/respond");
  r.body = response.dump();
  r.content_type = "application/json";
  // perform hands back the raw answer, so the status can be checked here; send_request gives only
  // the body text of a success.
  auto answer = perform(c, r);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 204);
}

// GoogleTest builds a fresh fixture, and so a fresh server process, for each test; the test that
// counts devices relies on starting with none. The port is checked in SetUp because a fatal
// failure there skips the test body, and ASSERT cannot be used in a constructor.
class ServiceClientTest : public ::testing::Test {
 protected:
  ServerProcess server;
  void SetUp() override { ASSERT_GT(server.port(), 0); }
};
}  // namespace

TEST(ClientConstruction, BaseRules) {
  auto a = build_service_client(ClientConfig{"https://api.example.com///", "t"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->explain_url.text, "https://api.example.com/v1/explain");
  EXPECT_EQ(a->health_url.text, "https://api.example.com/health");
  EXPECT_EQ(a->base, "https://api.example.com");
  EXPECT_EQ(a->user_agent(), "borvix/1.0.25 (linux)");
  EXPECT_EQ(a->timeout, 30s);
  EXPECT_EQ(a->connect_timeout, 5s);

  // An address can fail in two ways with different texts: this one parses but has the wrong
  // scheme, while "not a url" below does not parse, and only the start of its message is compared.
  auto ftp = build_service_client(ClientConfig{"ftp://files.example.com/", "t"});
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error(), ClientError::other("BORVIX_API_URL must start with http:// or https://, and "
                                            "`ftp://files.example.com/` does not"));
  auto junk = build_service_client(ClientConfig{"not a url", "t"});
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind(), ClientError::Kind::Other);
  EXPECT_TRUE(junk.error().text().starts_with("BORVIX_API_URL is not a valid URL: ")) << junk.error().text();

  // The version becomes part of the user agent header, which cannot hold a line break. The refusal
  // comes when the client is built, and its kind is Unreachable although nothing was sent.
  auto bad_header = build_service_client(ClientConfig{"https://a.example", "t", "1.0\n25"});
  ASSERT_FALSE(bad_header);
  EXPECT_EQ(bad_header.error().kind(), ClientError::Kind::Unreachable);
}

TEST(ClientConstruction, LoopbackAddresses) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"http://localhost", true},         {"http://localhost:8080/x", true}, {"https://127.5.6.7", true},
      {"http://0.0.0.0:1", true},         {"http://[::1]", true},           {"http://[::1]:47615/", true},
      {"::1", true},                      {"127.0.0.1:9", true},            {"localhost", true},
      {"http://localhostx", false},       {"http://localhost.example", false}, {"https://api.example.com", false},
      {"http://128.0.0.1", false},        {"http://LOCALHOST", false},
  };
  for (auto [url, expected] : cases) EXPECT_EQ(is_loopback_url(url), expected) << url;
}

TEST_F(ServiceClientTest, AccountEndpointsReadTheirDocuments) {
  auto c = client_for(server.base());
  auto me = fetch_account_status(c);
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(me) << message(me.error());
  EXPECT_EQ(me->plan, "dovi");
  EXPECT_EQ(me->credits, 100u);

  auto usage = fetch_usage_report(c);
  ASSERT_TRUE(usage) << message(usage.error());
  EXPECT_FALSE(usage->rows.empty());

  // The server keeps the list between calls, so the order matters: dev-1 alone gives one entry,
  // dev-2 adds a second at index 1, and forgetting entry 0 leaves one.
  auto devices = announce_device(c, "dev-1", std::nullopt);
  ASSERT_TRUE(devices) << message(devices.error());
  ASSERT_EQ(devices->devices.size(), 1u);
  EXPECT_TRUE(devices->devices[0].current);
  EXPECT_EQ(devices->devices[0].name, std::nullopt);
  auto named = announce_device(c, "dev-2", "Desk");
  ASSERT_TRUE(named);
  ASSERT_EQ(named->devices.size(), 2u);
  EXPECT_EQ(named->devices[1].name, "Desk");

  auto forgotten = request_device_list(c, "/v1/devices/forget", {{"id", named->devices[0].id}});
  ASSERT_TRUE(forgotten) << message(forgotten.error());
  EXPECT_EQ(forgotten->devices.size(), 1u);

  auto billing = fetch_billing_summary(c);
  ASSERT_TRUE(billing);
  EXPECT_TRUE(billing->subscribed);

  for (const char* path : {"/v1/billing/portal", "/v1/checkout?term=annual"}) {
    auto url = post_json_signed_in(c, path, nlohmann::ordered_json::object());
    ASSERT_TRUE(url) << path << ": " << message(url.error());
    EXPECT_TRUE(nlohmann::json::parse(*url)["url"].get<std::string>().starts_with("http://127.0.0.1:"));
  }
  auto code = post_json_signed_in(c, "/v1/site-code", nlohmann::ordered_json::object());
  ASSERT_TRUE(code);
  EXPECT_TRUE(nlohmann::json::parse(*code)["code"].is_string());

  auto exported = get_signed_in(c, "/v1/account/export");
  ASSERT_TRUE(exported);
  EXPECT_NE(exported->find("dev@borvix.invalid"), std::string::npos);

  HttpRequest del;
  del.method = "DELETE";
  del.url = *endpoint_url(c, "/v1/account");
  // A request built by hand carries no token until this call; the page requests below go without
  // one.
  add_bearer(del, c);
  auto deleted = send_request(c, del);
  ASSERT_TRUE(deleted) << message(deleted.error());
  EXPECT_TRUE(deleted->empty());  // 204: success with an empty body

  auto protocol = probe_protocol(c);
  ASSERT_TRUE(protocol);
  EXPECT_EQ(*protocol, "2");

  HttpRequest page;
  // The query holds a percent-encoded bold tag. The page must echo it with its angle brackets
  // escaped, so text from the address cannot become markup.
  page.url = *endpoint_url(c, "/signin?device=%3Cb%3E");
  auto signin = send_request(c, page);
  ASSERT_TRUE(signin);
  EXPECT_NE(signin->find("&lt;b&gt;"), std::string::npos);
  EXPECT_EQ(signin->find("<b>"), std::string::npos);
  page.url = *endpoint_url(c, "/updates/latest.json");
  EXPECT_TRUE(send_request(c, page));
}

TEST_F(ServiceClientTest, RefusalsBecomeApiErrors) {
  auto stranger = client_for(server.base(), "not-a-token");
  auto me = fetch_account_status(stranger);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), ClientError::api({ApiErrorCode::Unauthenticated, "Sign in to use Borvix.", false}));
  auto announce = announce_device(stranger, "d", std::nullopt);
  ASSERT_FALSE(announce);
  EXPECT_EQ(announce.error().api_error().code, ApiErrorCode::Unauthenticated);

  auto c = client_for(server.base());
  // An HTML body is not an error document, so code and text come from the status: 503 gives
  // ProviderUnavailable, and 300 below gives Internal. With "times" at 1, each script is spent by
  // the one fetch after it.
  script(server, {{"path", "/v1/me"}, {"status", 503}, {"body", "<html>down</html>"}, {"times", 1}});
  EXPECT_EQ(fetch_account_status(c).error().api_error(),
            (ApiError{ApiErrorCode::ProviderUnavailable, "Borvix is briefly unavailable. Try again.", false}));
  script(server, {{"path", "/v1/me"}, {"status", 300}, {"body", ""}, {"times", 1}});
  EXPECT_EQ(fetch_account_status(c).error().api_error().code, ApiErrorCode::Internal);
  // This body is an error document, so its own code, message and upgrade flag are used instead of
  // the defaults for 402.
  script(server,
         {{"path", "/v1/me"}, {"status", 402}, {"body", R"({"code":"out_of_credits","message":"Buy more.","upgrade":true})"},
          {"times", 1}});
  EXPECT_EQ(fetch_account_status(c).error().api_error(), (ApiError{ApiErrorCode::OutOfCredits, "Buy more.", true}));
  // A 2xx body that is not the document is unreadable; an empty one too.
  script(server, {{"path", "/v1/me"}, {"status", 200}, {"body", ""}, {"times", 1}});
  EXPECT_EQ(fetch_account_status(c).error().kind(), ClientError::Kind::Unreadable);
  script(server, {{"path", "/v1/me"}, {"status", 200}, {"body", R"({"plan":"x"})"}, {"times", 1}});
  auto partial = fetch_account_status(c);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error(), ClientError::unreadable("missing field `credits` of struct AccountStatus"));
  // Redirects are not followed.
  script(server, {{"path", "/v1/me"}, {"status", 302}, {"headers", {{"Location", "/v1/usage"}}}, {"times", 1}});
  // Kind::Api shows that the 302 itself was taken as the refusal.
  EXPECT_EQ(fetch_account_status(c).error().kind(), ClientError::Kind::Api);
}

TEST_F(ServiceClientTest, DeadlineCoversATrickledBody) {
  auto c = client_for(server.base(), kTestToken, 1s);
  // The body keeps arriving in small delayed pieces, so a limit on idle time alone might not trip;
  // the 1s has to bound the whole exchange.
  script(server, {{"path", "/v1/me"}, {"status", 200}, {"body", std::string(40, ' ')}, {"trickle_ms", 100}});
  auto me = fetch_account_status(c);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), ClientError::unreachable("no response within 1s"));
}

TEST_F(ServiceClientTest, OversizedBodiesAreNotReadToTheirEnd) {
  // Documents that would read well, padded past the limit with white space.
  const std::string padding(kMaxResponseBody, ' ');
  auto c = client_for(server.base());
  // The document is 24 bytes and JSON allows white space after it, so at kMaxResponseBody + 24
  // bytes only the size can cause the refusal.
  script(server, {{"path", "/v1/me"}, {"status", 200}, {"body", R"({"plan":"p","credits":1})" + padding}, {"times", 1}});
  auto me = fetch_account_status(c);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), ClientError::unreadable(body_over_limit_message(kMaxResponseBody)));
  // The error keeps the technical reason, while this text for the user stays general.
  EXPECT_EQ(client_error_message(me.error()), "Borvix got an unexpected response. Try again in a moment.");
  // A refusal that large is not the service's error document: the status's own.
  script(server, {{"path", "/v1/me"},
                  {"status", 402},
                  {"body", R"({"code":"out_of_credits","message":"Buy more.","upgrade":true})" + padding},
                  {"times", 1}});
  EXPECT_EQ(fetch_account_status(c).error(), ClientError::api(default_api_error(402)));
  // Just within the limit the document is read.
  script(server, {{"path", "/v1/me"},
                  {"status", 200},
                  {"body", R"({"plan":"p","credits":1})" + std::string(kMaxResponseBody - 24, ' ')},
                  {"times", 1}});
  // 24 + (kMaxResponseBody - 24) is exactly kMaxResponseBody, so a body of the limit's own size is
  // still accepted.
  EXPECT_TRUE(fetch_account_status(c));
}

TEST(ServiceClientOffline, NothingListening) {
  // Port 1 on loopback: nothing listens there, so the connection is refused.
  auto c = build_service_client(ClientConfig{"http://127.0.0.1:1", kTestToken, "1.0.25", "linux", 1s, 2s});
  ASSERT_TRUE(c);
  auto me = fetch_account_status(*c);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind(), ClientError::Kind::Unreachable);
  EXPECT_FALSE(me.error().text().empty());
}

TEST_F(ServiceClientTest, ConnectionsAreReusedAcrossThreadsAndCopies) {
  auto c = client_for(server.base());
  // The server reports the port a request came from. Two open connections to it from one address
  // cannot share a port, so an equal port means the connection was reused. A missing header gives
  // an empty string.
  auto peer = [](const ServiceClient& client) {
    HttpRequest r;
    r.url = client.health_url;
    auto answer = perform(client, r);
    return answer ? answer->header("x-borvix-peer-port").value_or("") : std::string("failed");
  };
  const std::string first = peer(c);
  ASSERT_FALSE(first.empty());
  std::string from_thread;
  ServiceClient copy = c;
  // The copy shares the original's pool, so its request is expected on the same port. Joining at
  // once also makes sure from_thread is written before it is read.
  std::thread([&] { from_thread = peer(copy); }).join();
  EXPECT_EQ(from_thread, first);
  EXPECT_EQ(peer(c), first);
  // A client built apart has its own pool.
  EXPECT_NE(peer(client_for(server.base())), first);
}

TEST(ClientConstruction, EnvironmentDoesNotMoveTheAddresses) {
  // Both addresses are read before the variables are set, so the later comparison shows that the
  // environment is ignored.
  const std::string api = api_base_url(), site = site_base_url();
  setenv("BORVIX_API_URL", "https://elsewhere.example", 1);
  setenv("BORVIX_SITE_URL", "https://elsewhere.example", 1);
  EXPECT_EQ(api_base_url(), api);
  EXPECT_EQ(site_base_url(), site);
  EXPECT_EQ(api, borvix::build::api_base_url);
  // The environment belongs to the whole test process; left set, the variables would reach tests
  // that run later.
  unsetenv("BORVIX_API_URL");
  unsetenv("BORVIX_SITE_URL");
}
