// The account commands as the main window calls them: as tasks, with their
// arguments read by the command table.
#include "app/account/account_commands.hpp"

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "command_call.hpp"

namespace borvix::app {
namespace {

using nlohmann::json;

// The table's task runner runs a task at once on the calling thread and counts it, so call() has
// its answer without waiting.
class AccountCommands : public testing::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    register_account_commands(table);
  }
  shell::InvokeAnswer call(std::string command, json args = json::object()) {
    auto answer = testing::call_command(table, shell, command, std::move(args), "settings");
    EXPECT_EQ(tasks, 1) << command << " runs as a task";
    // Back to zero, so that the next call is checked by itself; a command answered without a task
    // would leave the count at 0 and fail.
    tasks = 0;
    return answer;
  }
  int tasks = 0;
  CommandTable table{[this](std::function<void()> task) {
    ++tasks;
    task();
    return true;
  }};
};

TEST_F(AccountCommands, EveryCommandAnswersThroughTheTable) {
  EXPECT_EQ(call("account_status").value()["plan"], "dovi");
  EXPECT_EQ(call("usage_status").value()["heading"], "Your usage");
  EXPECT_EQ(call("devices").value()["limit"], 3);
  EXPECT_EQ(call("start_checkout", {{"term", nullptr}}).value(), json(nullptr));
  EXPECT_EQ(call("start_checkout").value(), json(nullptr));
  EXPECT_EQ(call("open_billing_portal").value(), json(nullptr));
  EXPECT_EQ(call("open_account_on_web").value(), json(nullptr));
  // Two checkouts, the billing portal and the web account make four. The export comes later
  // because it opens its folder as well, and deletion last because it ends the sign-in.
  EXPECT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0], server.base() + "/checkout?term=monthly") << "a null term is the monthly one";
  EXPECT_EQ(opened[1], opened[0]);
  auto path = call("export_account");
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(path->is_string());
  EXPECT_EQ(call("delete_account").value(), json(nullptr));
}

TEST_F(AccountCommands, MalformedArgumentsSendNothing) {
  // A text, a fraction and a null are all refused as a record number, and the error names both the
  // argument and the command.
  for (const json& id : {json("3"), json(1.5), json(nullptr)}) {
    auto r = call("forget_device", {{"id", id}});
    ASSERT_FALSE(r) << id;
    EXPECT_NE(r.error().find("invalid args `id` for command `forget_device`"), std::string::npos) << r.error();
  }
  EXPECT_FALSE(call("start_checkout", {{"term", 12}}));
  EXPECT_TRUE(opened.empty());
  // The id is above 4294967295, the largest unsigned 32-bit value, so a narrower type could not
  // hold it.
  EXPECT_TRUE(call("forget_device", {{"id", 123456789012LL}})) << "a 64-bit record number";
}

}  // namespace
}  // namespace borvix::app
