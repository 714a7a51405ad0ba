// The ask and sign-in commands as the pages reach them, through the command table.
#include <gtest/gtest.h>

#include <mutex>

#include "app/ask/ask_commands.hpp"
#include "app/ask/conversation.hpp"
#include "app/signin/sign_in.hpp"
#include "app/signin/sign_in_commands.hpp"
#include "app/signin/sign_in_hooks.hpp"
#include "ask_test_env.hpp"
#include "command_call.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/shell/fake_shell.hpp"

namespace borvix::app {
namespace {

// Calls commands by name with JSON arguments, so argument reading and the form of the answers are
// tested together with the commands. The home folder is declared first and therefore destroyed
// last, after the shell and the table.
class SignInCommands : public ::testing::Test {
 protected:
  SignInCommands() : table([](std::function<void()> task) {
    task();  // tasks run inside the call, so answers are in when invoke returns
    return true;
  }) {
    register_ask_commands(table);
    register_sign_in_commands(table);
    shell.add_window("panel");
  }
  // Every call is made in the name of the settings window, with an empty object when no arguments
  // are given.
  shell::InvokeAnswer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return testing::call_command(table, shell, name, std::move(args), "settings");
  }
  testing::TempHome home;
  shell::FakeShell shell;
  CommandTable table;
};

TEST_F(SignInCommands, ArgumentsAndAnswers) {
  // A blank token is answered with the request to paste one, while a missing argument is refused
  // with a message that names it.
  EXPECT_EQ(call("save_token", {{"token", "  "}}).error(), kPasteTokenMessage);
  auto missing = call("save_token");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("token"), std::string::npos) << missing.error();

  (void)take_live_conversation();
  // With no live conversation the command itself still succeeds and answers null. The page learns
  // of the failure through the event, so a caller that looks only at the answer would miss it.
  auto asked = call("follow_up", {{"question", "why?"}});
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->is_null());
  ASSERT_EQ(shell.emitted_named("borvix://failed").size(), 1u);
  EXPECT_EQ(shell.emitted_named("borvix://failed")[0].payload["message"], "There's no capture to ask about. Take a new one.");
}

TEST_F(SignInCommands, OpeningTheSignInPageStartsASignIn) {
  std::vector<std::string> opened;
  // Takes the place of opening a browser and keeps the addresses in the order they were asked for.
  set_sign_in_hooks({[&](const std::string& url) -> TextResult<void> {
                       opened.push_back(url);
                       return {};
                     }});
  // Clears a mark left from before, so that the pending state checked below comes from these
  // calls.
  clear_sign_in_pending();
  // A stored identifier is used as it stands, which lets the expected addresses be written out in
  // full.
  home.write_setting("device", "abcdef0123456789abcdef0123456789");
  ASSERT_TRUE(call("open_signin"));
  ASSERT_TRUE(call("open_email_signin"));
  // A development build's service serves its own sign-in page.
  const std::string api = client::api_base_url();
  const std::string email_page = api + "/signin?device=abcdef0123456789abcdef0123456789";
  // On a loopback service both commands open the same page. Otherwise the general page is on the
  // site under /authorize, while the e-mail page stays with the service.
  const std::string page = client::is_loopback_url(api)
                               ? email_page
                               : client::site_base_url() + "/authorize?device=abcdef0123456789abcdef0123456789";
  EXPECT_EQ(opened, (std::vector<std::string>{page, email_page}));
  EXPECT_TRUE(sign_in_pending());

  // A failure to open the page must come back as the command's own error, with the opener's text
  // first.
  set_sign_in_hooks({[](const std::string& url) -> TextResult<void> { return fail("could not open " + url); }});
  auto refused = call("open_signin");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("could not open http://", 0), 0u);
  // The hooks and the pending mark belong to the process, not the fixture, so they are put back
  // for the tests that follow.
  set_sign_in_hooks({});
  clear_sign_in_pending();
}

}  // namespace
}  // namespace borvix::app
