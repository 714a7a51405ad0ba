// Sign-in, sign-out, the account check and the probe against borvix-server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "app/ask/conversation.hpp"
#include "app/core/pending_archives.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/device_identity.hpp"
#include "app/signin/probe.hpp"
#include "app/signin/sign_in.hpp"
#include "app/signin/sign_in_hooks.hpp"
#include "app/signin/token.hpp"
#include "app/signin/transport.hpp"
#include "ask_test_env.hpp"
#include "ask_test_server.hpp"
#include "raw_listener.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/text.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

using client::ApiError;
using client::ApiErrorCode;
using client::ClientError;
using testing::kServerToken;
using testing::read_file;

// Lines arrive from the runtime's workers while the test reads them.
std::mutex g_log_mutex;
std::vector<std::string> g_log;
// The view is copied into a string of its own, because the text behind it need not outlive the
// call.
void capture_log(std::string_view line) {
  std::lock_guard lock(g_log_mutex);
  g_log.emplace_back(line);
}
// Returns a copy, so the checks can go through the lines without holding the lock while workers
// add more.
std::vector<std::string> logged() {
  std::lock_guard lock(g_log_mutex);
  return g_log;
}
void clear_log() {
  std::lock_guard lock(g_log_mutex);
  g_log.clear();
}

// Runs the sign-in code against a real test server with a fake shell. The log sink, token records,
// pending mark and service client are process-wide, so they are reset around each test.
class SignInService : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_log();
    set_log_sink(capture_log);
    clear_token_records();
    clear_sign_in_pending();
    clear_service_client();
    for (const char* w : {"panel", "settings", "welcome"}) shell.add_window(w);
  }
  void TearDown() override {
    // Must come first: tasks still running may log or use the shell and the server, which are
    // destroyed after this function. Only then can the sink and the hooks be removed.
    runtime().wait_idle();
    set_log_sink(nullptr);
    set_sign_in_hooks({});
    clear_token_records();
    clear_service_client();
    ::unsetenv("BORVIX_TOKEN");
  }
  // Carries no token, because the functions under test add the one they are given. The short
  // timeout keeps a stuck request from holding up the run.
  client::ClientConfig config() const {
    client::ClientConfig c;
    c.base = server.base();
    c.request_timeout = std::chrono::seconds(5);
    return c;
  }
  // The account-change broadcasts so far (each tells the settings window).
  std::size_t broadcasts() { return shell.emitted_named("borvix://settings-changed").size(); }
  // The token is copied out under the record's lock, since background tasks may change the record.
  std::optional<std::string> refused() {
    auto& r = refused_token_record();
    std::lock_guard lock(r.mutex);
    return r.token;
  }
  // Whether "/v1/me" still answers with the script (true) or the account (false).
  bool me_still_scripted() { return !client::fetch_account_status(server.client()).has_value(); }

  testing::TempHome home;
  testing::TestServer server;
  shell::FakeShell shell;
};

// Walks through three outcomes in order, each building on the one before: no look at the account,
// a look that clears the mark, and a look that sets it.
TEST_F(SignInService, FailureWordingChecksTheAccountOnlyForUnauthenticated) {
  auto svc = server.client();
  const auto unauthenticated = ClientError::api(client::default_api_error(401));

  // Another refusal: its own message and no second look.
  server.respond({{"path", "/v1/me"}, {"status", 401}, {"times", 1}});
  // The scripted 401 is a trap: if either call asked /v1/me it would be used up, and the check
  // after them would find the normal account answer instead.
  EXPECT_EQ(explain_request_failure(shell, svc, ClientError::api(ApiError{ApiErrorCode::OutOfCredits, "Top up.", true})),
            "Top up.");
  EXPECT_EQ(explain_request_failure(shell, svc, ClientError::unreachable("x")),
            "Borvix could not reach the server. Check your connection.");
  EXPECT_TRUE(me_still_scripted()) << "no request reached /v1/me";  // (this consumes the script)

  // Unauthenticated while /v1/me still accepts the token: the request's own
  // message, and an old refusal mark is cleared.
  {
    // Plants an old refusal of the very token that the service still accepts.
    auto& r = refused_token_record();
    std::lock_guard lock(r.mutex);
    r.token = kServerToken;
  }
  EXPECT_EQ(explain_request_failure(shell, svc, unauthenticated), "Sign in to use Borvix.");
  EXPECT_FALSE(refused());
  // Clearing the mark changes the account state the settings window shows, so it is announced
  // once.
  EXPECT_EQ(broadcasts(), 1u);

  // Unauthenticated confirmed by /v1/me: the sign-in sentence, marked once.
  server.respond({{"path", "/v1/me"}, {"status", 401}, {"times", 2}});
  // There is one scripted 401 for each of the two failures. With fewer requests one would be left
  // over for the last check; with more, a failure would meet the normal account and get other
  // wording.
  EXPECT_EQ(explain_request_failure(shell, svc, unauthenticated), kSignInAgainMessage);
  // The record holds the token itself, not a flag, so a repeated refusal of the same token can be
  // recognised and kept quiet.
  EXPECT_EQ(refused(), kServerToken);
  EXPECT_EQ(broadcasts(), 2u);
  EXPECT_EQ(explain_request_failure(shell, svc, unauthenticated), kSignInAgainMessage);
  EXPECT_EQ(broadcasts(), 2u) << "a second refusal of the same token broadcasts nothing";
  EXPECT_FALSE(me_still_scripted()) << "each failure asked /v1/me exactly once";

  // A signed-in success clears the mark.
  auto value = call_signed_in<int>(shell, svc, 7);
  // The wrapper hands the result through unchanged; clearing the mark is its side effect.
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(refused());
}

TEST_F(SignInService, SavingAPastedToken) {
  // Nothing is left after trimming, so the answer is the request to paste a token and not the
  // service's refusal.
  EXPECT_EQ(save_sign_in_token_with(shell, " \n", config()).error(), kPasteTokenMessage);
  auto wrong = save_sign_in_token_with(shell, "not-a-token", config());
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(wrong.error().empty());
  // The token has to be accepted before it is written, so a wrong one cannot replace a working
  // one.
  EXPECT_FALSE(std::filesystem::exists(home.config() / "token")) << "nothing stored for a refused token";
  EXPECT_FALSE(service_client());

  {
    // Marks the token as refused beforehand, so that the later check proves that a successful save
    // lifts the mark.
    auto& r = refused_token_record();
    std::lock_guard lock(r.mutex);
    r.token = kServerToken;
  }
  // The blanks and the line end, as a paste may bring them, are trimmed before the token is
  // checked and stored.
  auto saved = save_sign_in_token_with(shell, std::string("  ") + kServerToken + "\r\n", config());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "dev@borvix.invalid");
  EXPECT_EQ(read_file(home.config() / "token"), kServerToken);
  struct stat st {};
  ASSERT_EQ(::stat((home.config() / "token").c_str(), &st), 0);
  // The file holds a credential, so only its owner may read or write it. The mask leaves the
  // permission bits and drops the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(refused());
  // A client with the new token is installed at once, so later requests use it without a restart.
  ASSERT_TRUE(service_client());
  EXPECT_EQ(service_client()->token, kServerToken);
  EXPECT_EQ(broadcasts(), 1u);
}

TEST_F(SignInService, TokenThatCannotBeSaved) {
  std::filesystem::create_directories(home.root() / "config");
  // A regular file stands at the folder's path, so the folder cannot be made. The service does
  // accept the token, which is why the message starts with "Signed in".
  std::ofstream(home.config()) << "a file where the folder goes";
  auto saved = save_sign_in_token_with(shell, kServerToken, config());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Signed in, but the token could not be saved: no config directory to save the token in");
  // A token that was not saved is not used for this session either; file and client stay in step.
  EXPECT_FALSE(service_client());
}

TEST_F(SignInService, SignInLinks) {
  // No usable token: logged without the query; nothing else happens.
  accept_sign_in_link_with(shell, "borvix://signin?token=&secret=abc", config());
  // The query may carry a secret even when it has no usable token, so the log keeps only the part
  // before it.
  EXPECT_EQ(logged(), (std::vector<std::string>{"ignoring a deep link with no token: borvix://signin"}));
  EXPECT_TRUE(shell.emitted().empty());

  // A link to another account while one is stored, with no sign-in started here.
  home.write_setting("token", "someone-else");
  clear_log();
  accept_sign_in_link_with(shell, std::string("borvix://signin?token=") + kServerToken, config());
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].find(kServerToken), std::string::npos) << "the token is not logged";
  // With another token stored and no sign-in pending, the link is refused before anything changes;
  // the log line is its only trace.
  EXPECT_EQ(read_file(home.config() / "token"), "someone-else");
  EXPECT_TRUE(shell.emitted().empty());

  // After "Sign in" was pressed in Borvix the same link is taken.
  note_sign_in_started();
  accept_sign_in_link_with(shell, std::string("borvix://signin?token=") + kServerToken, config());
  EXPECT_EQ(read_file(home.config() / "token"), kServerToken);
  auto signed_in = shell.emitted_named("borvix://signed-in");
  // The windows are addressed one by one, the welcome window first, instead of by one event to
  // all.
  ASSERT_EQ(signed_in.size(), 2u);
  EXPECT_EQ(signed_in[0].target, "welcome");
  EXPECT_EQ(signed_in[1].target, "settings");
  EXPECT_EQ(signed_in[0].payload.dump(), R"({"account":"dev@borvix.invalid"})");
  EXPECT_EQ(broadcasts(), 2u) << "once by saving, once by the link";
  // A link that was taken uses up the pending mark, so the next one meets the guard again.
  EXPECT_FALSE(sign_in_pending());

  // A refused link token: the error event only.
  shell.clear_journal();
  // Removes the stored token so this part starts signed out, with a new pending sign-in for the
  // link.
  std::filesystem::remove(home.config() / "token");
  note_sign_in_started();
  accept_sign_in_link_with(shell, "borvix://signin?token=nope", config());
  signed_in = shell.emitted_named("borvix://signed-in");
  ASSERT_EQ(signed_in.size(), 2u);
  // Windows tell success from failure by the key in the payload: "account" for one, "error" for
  // the other.
  EXPECT_TRUE(signed_in[0].payload.contains("error"));
  EXPECT_EQ(broadcasts(), 0u) << "a refused link broadcasts nothing";
}

// The guard must look at whichever token is in force, not just the file. Each round puts one
// source in force, tries the link without a pending sign-in, then again with one.
TEST_F(SignInService, LinkGuardComparesWithTheTokenInUse) {
  const std::string link = std::string("borvix://signin?token=") + kServerToken;
  struct Case {
    const char* source;
    std::function<void()> put;
  };
  std::vector<Case> cases = {
      {"the token file", [&] { home.write_setting("token", "file-token"); }},
      {"BORVIX_TOKEN", [] { ::setenv("BORVIX_TOKEN", "env-token", 1); }},
  };
  // This source exists only in some builds. Its step does nothing, because clearing the other two
  // sources is enough to bring it into force.
  if (development_token()) cases.push_back({"the development token", [] {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The last round's sign-in probes the service on the runtime, reading the environment.
    runtime().wait_idle();
    // Both other sources are cleared first, so the token in use can only be the one this round
    // puts there.
    std::filesystem::remove(home.config() / "token");
    ::unsetenv("BORVIX_TOKEN");
    c.put();
    // Read back instead of spelled out, so the same check serves all sources, including a token
    // whose value depends on the build.
    const auto in_use = current_sign_in_token();
    ASSERT_TRUE(in_use);
    shell.clear_journal();
    clear_log();
    clear_sign_in_pending();
    accept_sign_in_link_with(shell, link, config());
    EXPECT_EQ(current_sign_in_token(), in_use) << "the link was not taken";
    // A refused link must leave the windows alone as well, so no error event is expected.
    EXPECT_TRUE(shell.emitted().empty());
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].find(kServerToken), std::string::npos);

    // With a sign-in started from Borvix the link replaces it.
    runtime().wait_idle();
    ::unsetenv("BORVIX_TOKEN");
    // Pressing "Sign in" is what allows the replacement; the link itself is the same as before.
    note_sign_in_started();
    accept_sign_in_link_with(shell, link, config());
    EXPECT_EQ(read_file(home.config() / "token"), kServerToken);
  }
}

namespace {
// Encodes every byte, even plain letters, so NULs, line ends and broken UTF-8 can travel in a
// link: a line feed becomes %0A.
std::string percent_encoded(std::string_view bytes) {
  std::string out;
  // The byte must be unsigned; as a signed char, 0xFF could be printed as a negative number and
  // give a broken escape.
  for (unsigned char b : bytes) out += fmt::format("%{:02X}", b);
  return out;
}

// Counts the lines of a request head that start with the prefix, ignoring the head's letter case.
// The prefix is compared as given, so it must be in lower case.
std::size_t count_lines_starting(const std::string& head, std::string_view prefix) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (auto& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (line.starts_with(prefix)) ++n;
    // A last line without a line end is still counted before the loop stops.
    if (end == std::string::npos) break;
    // Steps over both characters of the line end, so the next line starts at its first letter.
    at = end + 2;
  }
  return n;
}
}  // namespace

// Sends each bad token down every way in: pasted, by link, from the environment, from the file and
// straight into the client. Accepted, the first one would add a header line of its own to the
// request.
TEST_F(SignInService, OnlyVisibleAsciiTokensReachTheWire) {
  // Keeps request heads as they arrive, which allows a check on the exact bytes sent.
  testing::RawListener wire;
  ASSERT_GT(wire.port(), 0);
  client::ClientConfig raw = config();
  raw.base = wire.base();
  // What is left when neither the file nor the variable gives a usable token: the development
  // token, or nothing in a build without one.
  const std::optional<std::string> fallback = development_token();
  const std::string refused = "Sign in to use Borvix.";
  // The row with the NUL gives its length, 10, because the string would otherwise end after "nul".
  const std::string bad_tokens[] = {
      "abc\r\nX-Injected: yes", "abc\ndef",  "abc\rdef",       "two words", "tab\tinside",
      std::string("nul\0inside", 10), "del\x7f", "caf\xC3\xA9", "\x01start", "x\xFF",
  };
  for (const auto& token : bad_tokens) {
    SCOPED_TRACE(::testing::PrintToString(token));
    // Pasted, and through a sign-in link: refused as a wrong token is.
    EXPECT_EQ(save_sign_in_token_with(shell, token, raw).error(), refused);
    shell.clear_journal();
    // A pending sign-in lets the link past the guard, so the error that follows is about the token
    // itself.
    note_sign_in_started();
    // Bytes that are not UTF-8 are replaced while the link is decoded, but the replacement is not
    // ASCII either, so the token is still refused.
    accept_sign_in_link_with(shell, "borvix://signin?token=" + percent_encoded(token), raw);
    auto events = shell.emitted_named("borvix://signed-in");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, (nlohmann::json{{"error", refused}}));
    EXPECT_FALSE(std::filesystem::exists(home.config() / "token")) << "nothing written";
    EXPECT_FALSE(service_client()) << "no client built";

    // From the environment (which cannot hold a NUL) and from the file: passed
    // over for the next source, and logged without the value.
    if (token.find('\0') == std::string::npos) {
      // A good token waits in the file, the next source, so passing over the variable gives a
      // definite result.
      home.write_setting("token", "file-token");
      ::setenv("BORVIX_TOKEN", token.c_str(), 1);
      clear_log();
      EXPECT_EQ(current_sign_in_token(), "file-token");
      // (A value that is not UTF-8 counts as unset before it is looked at.)
      if (text::is_valid_utf8(token)) {
        EXPECT_EQ(logged(),
                  std::vector<std::string>{"BORVIX_TOKEN holds characters a sign-in token cannot have; it is not used"});
      }
      ::unsetenv("BORVIX_TOKEN");
    }
    // Now the file is the bad source and the variable is unset, so the search has to go on to the
    // fallback.
    home.write_setting("token", token);
    clear_log();
    EXPECT_EQ(current_sign_in_token(), fallback);
    if (text::is_valid_utf8(token)) {
      EXPECT_EQ(logged(),
                std::vector<std::string>{"the token file holds characters a sign-in token cannot have; it is not used"});
    }
    std::filesystem::remove(home.config() / "token");

    // The client itself builds nothing that would carry it.
    raw.token = token;
    // The client checks the token again when it is built, which also covers callers that do not go
    // through the sign-in functions.
    EXPECT_EQ(client::build_service_client(raw).error(), ClientError::other(client::kBadTokenText));
  }
  EXPECT_TRUE(wire.heads().empty()) << "no bad token reached the wire";

  // A good token crosses as exactly one authorization line.
  auto saved = save_sign_in_token_with(shell, " good-token\n", raw);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "raw@borvix.invalid");
  runtime().wait_idle();  // the probe the new client starts
  const auto heads = wire.heads();
  // The probe's request is in the list too, so the account request is searched for. The blank
  // after the path keeps longer paths from matching.
  auto me = std::find_if(heads.begin(), heads.end(), [](const std::string& h) { return h.starts_with("GET /v1/me "); });
  ASSERT_NE(me, heads.end());
  EXPECT_EQ(count_lines_starting(*me, "authorization:"), 1u) << *me;
  // The line ends on both sides pin the whole line, so extra text after the token would fail the
  // check.
  EXPECT_NE(me->find("\r\nauthorization: Bearer good-token\r\n"), std::string::npos) << *me;
}

// Signing out removes what Borvix stored, but it cannot unset a variable of the environment, so
// that token takes over instead of leaving no client.
TEST_F(SignInService, SignOutKeepsAnEnvironmentToken) {
  home.write_setting("token", "stored");
  home.write_setting("onboarded", "done\n");
  install_service_client(server.client("stored"));
  {
    // Plants a mark tied to the stored token, to show that signing out clears it along with the
    // token.
    auto& r = web_limited_token_record();
    std::lock_guard lock(r.mutex);
    r.token = "stored";
  }
  // One turn and a capture give the sign-out something to archive.
  LiveConversation c;
  c.turns = {Turn{std::nullopt, "kept", std::nullopt}};
  c.capture.picture = "P";
  c.capture.content = AskContent{1, 1, ImageFormat::Png};
  with_live_conversation([&](std::optional<LiveConversation>& slot) { slot = c; });
  ::setenv("BORVIX_TOKEN", "from-env", 1);

  forget_sign_in(shell, true);
  // The archive is written in the background, so the folder can be checked only after the wait.
  EXPECT_TRUE(pending_archive_writes().wait_until_idle(kExitArchiveWaitLimit));
  EXPECT_FALSE(std::filesystem::exists(home.config() / "token"));
  EXPECT_FALSE(std::filesystem::exists(home.config() / "onboarded"));
  // The conversation must leave memory as well as being archived, or the next account would find
  // it open.
  EXPECT_FALSE(copy_live_conversation());
  EXPECT_TRUE(std::filesystem::exists(home.archive()) && !std::filesystem::is_empty(home.archive()))
      << "the open conversation was archived";
  ASSERT_TRUE(service_client());
  EXPECT_EQ(service_client()->token, "from-env");
  EXPECT_FALSE(web_limited_token_record().token);
  EXPECT_EQ(broadcasts(), 1u);
  EXPECT_FALSE(shell.emitted_named("borvix://dismissed").empty()) << "the panel was told";
}

TEST_F(SignInService, ProbeLogsMismatchesOnly) {
  struct Case {
    int status;
    std::optional<std::string> header;
    std::optional<std::string> line;
  };
  // A pattern held in a variable cannot be checked while compiling, so it is passed through
  // fmt::runtime below.
  const std::string mismatch = "the proxy speaks protocol {}, this build speaks 2 — captures will be refused";
  // Only plain digits count, so "+2" reads as no version at all. 4294967296 is one more than 32
  // bits can hold and reads the same way. A 500 with the right version logs nothing.
  const Case cases[] = {
      {200, "2", std::nullopt},
      {500, "2", std::nullopt},
      {200, "+2", fmt::format(fmt::runtime(mismatch), "None")},
      {200, "3", fmt::format(fmt::runtime(mismatch), "Some(3)")},
      {200, std::nullopt, fmt::format(fmt::runtime(mismatch), "None")},
      {200, "4294967296", fmt::format(fmt::runtime(mismatch), "None")},
  };
  // HTTP drops white space around a header's value, so a blank inside it is
  // checked on the reader itself.
  EXPECT_FALSE(parse_protocol_header(std::string(" 2")));
  // A stray control character spoils the whole value; the digit before it is not used. The largest
  // 32-bit number, on the next line, is still read.
  EXPECT_FALSE(parse_protocol_header(std::string("2\x7f")));
  EXPECT_EQ(parse_protocol_header(std::string("4294967295")), 4294967295u);
  install_service_client(server.client());
  for (const auto& c : cases) {
    clear_log();
    nlohmann::json script = {{"path", "/health"}, {"status", c.status}, {"body", "{}"}, {"times", 1}};
    // The header is left out of the script when the row has none, which is different from sending
    // it empty.
    if (c.header) script["headers"] = {{"x-borvix-protocol", *c.header}};
    server.respond(script);
    // The probe is finished when the call returns, so the log can be read without waiting.
    probe_service(shell);
    if (c.line) {
      EXPECT_EQ(logged(), std::vector<std::string>{*c.line}) << c.header.value_or("(none)");
    } else {
      EXPECT_TRUE(logged().empty()) << c.header.value_or("(none)") << ": " << ::testing::PrintToString(logged());
    }
  }
}

TEST_F(SignInService, ProbeMovesTheDeviceIdentifier) {
  // Uses the real machine id of the computer running the test; without one there is nothing to
  // move to.
  auto derived = derive_device_id();
  ASSERT_TRUE(derived) << "this machine has a machine id";
  ::setenv("BORVIX_TOKEN", kServerToken, 1);  // not the development token
  // An identifier that differs from the derived one, as the move needs a reason to happen.
  home.write_setting("device", "0123456789abcdef0123456789abcdef");
  install_service_client(server.client());
  probe_service(shell);
  EXPECT_EQ(read_file(home.config() / "device"), *derived);

  // Unreachable: logged, and the move is tried (and fails quietly).
  home.write_setting("device", "0123456789abcdef0123456789abcdef");
  client::ClientConfig dead;
  // Port 1 on the loopback address normally has no listener, so the connection is refused at once
  // instead of timing out.
  dead.base = "http://127.0.0.1:1";
  dead.token = kServerToken;
  install_service_client(*client::build_service_client(dead));
  clear_log();
  probe_service(shell);
  // One line for the probe alone: the failed move adds none of its own.
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].rfind("could not reach Borvix: ", 0), 0u) << logged()[0];
  // The file is not changed when the move fails, so the device keeps the identifier it had.
  EXPECT_EQ(read_file(home.config() / "device"), "0123456789abcdef0123456789abcdef");
}

}  // namespace
}  // namespace borvix::app
