// Bug reports: encoding, the description's limits, the mail link's length
// budget, the copied text, the diagnostics block and the commands.
#include <fmt/format.h>

#include "app/core/settings_store.hpp"
#include "app/desktop_integration/bug_report.hpp"
#include "app/desktop_integration/diagnostics.hpp"
#include "app/signin/token.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/text.hpp"
#include "desktop_integration_test_support.hpp"

using namespace borvix;
using namespace borvix::app;
using borvix::app::testing::DesktopIntegrationTest;
using borvix::app::testing::percent_decode;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The @ matters here: the link tests expect it to come out as %40. Names under .invalid are
// reserved and never resolve, so no real mailbox can be reached.
constexpr std::string_view kSupport = "support@borvix.invalid";
const std::string kDiagnostics = "Borvix: v1.0.25\nBuild: release\nHotkey: win+shift+q";
// Keep this below kDiagnostics: globals in one file are initialised in the order they are defined,
// and this one copies the other's text.
const std::string kTail = "\n\n---\nDiagnostics\n\n" + kDiagnostics + "\n";

// n counts units, not bytes or characters: repeat("語", 4000) is 12,000 bytes, and repeat("a&",
// 1900) is 3,800 characters.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// The body of a mail link, decoded.
std::string mail_body(const std::string& link) {
  // The first match is the separator itself, since an & typed into the description is %26 by now.
  // The 6 below is the length of "&body=".
  const auto at = link.find("&body=");
  EXPECT_NE(at, std::string::npos) << link;
  return percent_decode(link.substr(at + 6));
}

TEST(BugReportTest, PercentEncodingKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string_view in, out;
  };
  // Escapes are per byte and in upper-case hex, so "é", two bytes in UTF-8, becomes two escapes
  // and the four-byte emoji becomes four.
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"&=#?/+%", "%26%3D%23%3F%2F%2B%25"},
      {"line\r\nbreak", "line%0D%0Abreak"},
      {"é", "%C3%A9"},
      {"🙂", "%F0%9F%99%82"},
      {"support@borvix.invalid", "support%40borvix.invalid"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
    // encoded_length must agree with the encoder to the byte: "é" is 2 bytes in and 6 out.
    EXPECT_EQ(encoded_length(c.in), c.out.size()) << c.in;
  }
}

TEST(BugReportTest, DescriptionPartLimits) {
  // U+3000 is the ideographic space, so trimming has to know more than ASCII whitespace before it
  // decides that nothing was written.
  EXPECT_EQ(compose_report(" \n\t\u3000 ", kDiagnostics, false, kSupport), "(no description given)" + kTail);
  EXPECT_EQ(compose_report("  it froze \n", kDiagnostics, false, kSupport), "it froze" + kTail);

  // Exactly 4000 characters pass untouched. One more and the text is cut back to 4000 with the
  // note added on top, so the note does not count towards the limit.
  const std::string exact = repeat("x", 4000);
  EXPECT_EQ(compose_report(exact, kDiagnostics, false, kSupport), exact + kTail);
  EXPECT_EQ(compose_report(exact + "y", kDiagnostics, false, kSupport),
            exact + "\n\n[description truncated at 4000 characters]" + kTail);

  // Characters, not bytes: 4000 three-byte characters stay whole.
  const std::string wide = repeat("語", 4000);
  EXPECT_EQ(compose_report(wide, kDiagnostics, false, kSupport), wide + kTail);
  EXPECT_EQ(compose_report(wide + "語", kDiagnostics, false, kSupport),
            wide + "\n\n[description truncated at 4000 characters]" + kTail);
}

TEST(BugReportTest, ShortReportsAreMailedAsCopied) {
  const std::string description = "a & b = c #1\nsecond line? 100%";
  const std::string link = report_mailto_link(description, kDiagnostics, kSupport);
  // The match stops at the "v" so that the version can change freely. The parenthesis before it is
  // escaped too, as it is not an unreserved character.
  EXPECT_TRUE(link.starts_with("mailto:support%40borvix.invalid?subject=Borvix%20bug%20report%20%28v")) << link;
  EXPECT_EQ(link.find('&'), link.find("&body="));  // the body's own & is encoded
  EXPECT_EQ(mail_body(link), description + kTail);
  // The copied text has the mail's subject as its heading, then the same description and tail as
  // the body.
  EXPECT_EQ(report_copy_text(description, kDiagnostics),
            fmt::format("Borvix bug report (v{})\n\n{}{}", build::version, description, kTail));
}

TEST(BugReportTest, LongDescriptionsAreShortenedToFitTheMail) {
  const std::string note = kMailTruncationNote;
  // Mixed widths so a byte-wise cut would land inside characters.
  for (std::string_view unit : {"x", "é", "語", "🙂", "a&"}) {
    // 1900 units stay under the 4000-character limit even for "a&", so any shortening seen here
    // comes from the link's budget alone.
    const std::string description = repeat(unit, 1900);
    const std::string link = report_mailto_link(description, kDiagnostics, kSupport);
    EXPECT_LE(link.size(), kMailtoLimit) << unit;
    // 12 is the encoded size of the widest character used, the emoji: 4 bytes at 3 link characters
    // each. A gap of 12 or more would have had room for another character.
    EXPECT_GT(link.size(), kMailtoLimit - 12) << unit;  // no more cut than one character needs
    // The cut is taken from the description; the diagnostics arrive whole.
    EXPECT_TRUE(link.ends_with(percent_encode(kTail))) << unit;

    const std::string body = mail_body(link);
    ASSERT_TRUE(text::is_valid_utf8(body)) << unit;
    // With the tail gone, the shortened description and the note remain. Without the note it must
    // be a prefix of the original, which shows that text was dropped from the end only.
    const std::string part = body.substr(0, body.size() - kTail.size());
    ASSERT_TRUE(part.ends_with(note)) << unit;
    EXPECT_TRUE(description.starts_with(part.substr(0, part.size() - note.size()))) << unit;

    // The copied report keeps everything.
    EXPECT_EQ(compose_report(description, kDiagnostics, false, kSupport), description + kTail);
  }
}

TEST(BugReportTest, DiagnosticsThatLeaveNoRoomKeepOnlyTheNote) {
  // Even a description of two words is replaced by the note once the diagnostics use up the room,
  // and they are still sent in full.
  const std::string huge = repeat("d", 2500);
  const std::string body = mail_body(report_mailto_link("what happened", huge, kSupport));
  EXPECT_EQ(body, std::string(kMailTruncationNote) + "\n\n---\nDiagnostics\n\n" + huge + "\n");
}

class DiagnosticsTest : public DesktopIntegrationTest {
 protected:
  // Refusals noted by note_token_refused are not held in the fixture, so they are cleared here, or
  // a later test could start with a refused token.
  void TearDown() override {
    clear_token_records();
    DesktopIntegrationTest::TearDown();
  }
  // Spells out the whole block, so a reordered, added or missing line fails every test that uses
  // it; only the account and hotkey vary between tests.
  std::string expected(std::string_view account, std::string_view hotkey) const {
    return fmt::format("Borvix: v{}\nBuild: release\nPlatform: linux x86_64\nProxy: {}\nAccount: {}\nHotkey: {}",
                       build::version, client::api_base_url(), account, hotkey);
  }
};

TEST_F(DiagnosticsTest, FreshInstall) {
  if (!api_is_loopback()) GTEST_SKIP() << "a release build has no development token";
  EXPECT_EQ(report_diagnostics_text(), expected("development token", "win+shift+q"));
  EXPECT_EQ(*call("report_diagnostics"), json(expected("development token", "win+shift+q")));
}

TEST_F(DiagnosticsTest, AnUnusableTokenDoesNotCountAsSignedIn) {
  // The control character makes the token unusable, and the account line reads as if none were
  // stored. The \x01 escape ends at the "t" because that is no hex digit; a letter from a to f
  // there would become part of the escape.
  ASSERT_TRUE(write_text_setting("token", "bvx_bad\x01token", "no config directory"));
  EXPECT_EQ(report_diagnostics_text(), expected(api_is_loopback() ? "development token" : "signed out", "win+shift+q"));
}

TEST_F(DiagnosticsTest, AccountStatesNeverShowTheToken) {
  ASSERT_TRUE(write_text_setting("token", "bvx_secret_from_file", "no config directory"));
  EXPECT_EQ(report_diagnostics_text(), expected("signed in", "win+shift+q"));

  ::setenv("BORVIX_TOKEN", "bvx_secret_from_env", 1);
  EXPECT_EQ(report_diagnostics_text(), expected("signed in", "win+shift+q"));

  // The refusal names the environment's token while the file holds another, so the changed account
  // line also shows that the environment wins.
  note_token_refused(shell, "bvx_secret_from_env", true);
  const std::string refused = report_diagnostics_text();
  EXPECT_EQ(refused, expected("signed in, but the proxy refuses the token", "win+shift+q"));
  const std::string copied = call("report_text", {{"description", "x"}})->get<std::string>();
  // Both tokens begin with bvx_secret, so one search finds either of them.
  for (const std::string& text : {refused, copied}) EXPECT_EQ(text.find("bvx_secret"), std::string::npos) << text;
  ::unsetenv("BORVIX_TOKEN");
}

TEST_F(DiagnosticsTest, HotkeyAsStored) {
  ASSERT_TRUE(write_text_setting("hotkey", "ctrl+alt+k", "no config directory"));
  ::setenv("BORVIX_TOKEN", "t", 1);
  // The token set above fixes the account line at "signed in", whether or not the build has a
  // development token.
  EXPECT_EQ(report_diagnostics_text(), expected("signed in", "ctrl+alt+k"));
  ::setenv("BORVIX_HOTKEY", "Ctrl + Alt + X", 1);  // raw, not as displayed
  EXPECT_EQ(report_diagnostics_text(), expected("signed in", "Ctrl + Alt + X"));
  ::unsetenv("BORVIX_HOTKEY");
  ::unsetenv("BORVIX_TOKEN");
}

TEST_F(DesktopIntegrationTest, SendReportOpensTheMailLink) {
  EXPECT_EQ(*call("send_report", {{"description", "it & that"}}), json(nullptr));
  ASSERT_EQ(opened.size(), 1u);
  // The command takes the address from the build settings, not from kSupport.
  EXPECT_TRUE(opened[0].starts_with(fmt::format("mailto:{}?subject=", percent_encode(build::support_email))));
  EXPECT_EQ(mail_body(opened[0]),
            "it & that\n\n---\nDiagnostics\n\n" + report_diagnostics_text() + "\n");

  // The opener records a link before refusing it, so refused attempts still count in opened.
  refuse_open = true;
  auto refused = call("send_report", {{"description", "x"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("could not open mailto:")) << refused.error();
  // The opener's own words start at "no handler"; "the shell returned" is put in front on the way
  // out.
  EXPECT_TRUE(refused.error().ends_with(": the shell returned no handler for this kind of link")) << refused.error();
  EXPECT_FALSE(call("send_report").has_value());  // no description
}

TEST_F(DesktopIntegrationTest, ReportTextIsTheCopiedReport) {
  EXPECT_EQ(*call("report_text", {{"description", "  "}}),
            json(fmt::format("Borvix bug report (v{})\n\n(no description given)\n\n---\nDiagnostics\n\n{}\n",
                             build::version, report_diagnostics_text())));
}

TEST_F(DesktopIntegrationTest, OpenLogsCreatesTheFolderAndNeverFails) {
  const fs::path logs = root_ / "state" / "com.tellarbow.borvix" / "logs";
  EXPECT_EQ(*call("open_logs"), json(nullptr));
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(opened, (std::vector<std::string>{"file://" + logs.string()}));

  refuse_open = true;
  EXPECT_EQ(*call("open_logs"), json(nullptr));
  // A plain file in place of the state folder makes it impossible to create the logs folder below
  // it, yet the command still answers null.
  fs::remove_all(root_ / "state");
  std::ofstream(root_ / "state") << "a file where the folder belongs";
  EXPECT_EQ(*call("open_logs"), json(nullptr));
  EXPECT_EQ(opened.size(), 2u);  // nothing to open the third time
}

}  // namespace
