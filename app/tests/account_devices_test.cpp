// The Devices card against borvix-server: listing announces this computer;
// forgetting this computer's record signs it out, another's does not.
#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "app/account/devices.hpp"
#include "app/signin/device_identity.hpp"

namespace borvix::app {
namespace {

using testing::kServerToken;

// Listing has a side effect: it registers this computer on the account. The helpers therefore
// differ in whether they go through list_devices or ask the server directly.
class DevicesTest : public testing::AccountTest {
 protected:
  // Registers another computer on the account; its record number.
  std::int64_t add_other_computer() {
    // Announces a made-up device id with the fixture's own client. The server appends new records,
    // so the last one is the computer just added.
    auto list = client::announce_device(server.client(), "ffffffffffffffffffffffffffffffff", std::string("Other"));
    EXPECT_TRUE(list);
    return list->devices.back().id;
  }
  std::size_t server_devices() {
    // Forgetting record -1 removes nothing but still answers with the list. Using list_devices
    // here would register this computer and change the count being measured.
    auto list = client::request_device_list(server.client(), "/v1/devices/forget", {{"id", -1}});
    EXPECT_TRUE(list);
    return list->devices.size();
  }
  std::int64_t this_computer() {
    // Registers this computer if it is not on the account yet, then picks the record flagged as
    // current. The 0 at the end is reached after a recorded test failure.
    auto list = list_devices(shell);
    EXPECT_TRUE(list);
    for (const auto& d : (*list)["devices"])
      if (d["current"] == true) return d["id"].get<std::int64_t>();
    ADD_FAILURE() << "no current record";
    return 0;
  }
  // Needs both signs, the stored token and the absence of a sign-out, since either could change
  // without the other.
  bool still_signed_in() { return std::filesystem::exists(home.config() / "token") && !signed_out(); }
};

TEST_F(DevicesTest, ListingAnnouncesThisComputer) {
  // Added before the listing, so the other computer is at index 0 and this one, announced by the
  // listing, at index 1.
  add_other_computer();
  auto list = list_devices(shell);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ((*list)["devices"].size(), 2u);
  const auto& mine = (*list)["devices"][1];
  std::vector<std::string> keys;
  for (const auto& [k, v] : mine.items()) keys.push_back(k);
  // Compares the order of the members as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "added", "last_used", "current"}));
  EXPECT_EQ(mine["current"], true);
  EXPECT_EQ(mine["name"], device_name() ? nlohmann::ordered_json(*device_name()) : nlohmann::ordered_json(nullptr));
  EXPECT_EQ((*list)["devices"][0]["current"], false);
  EXPECT_EQ(list->back(), 3) << "limit comes last";
}

TEST_F(DevicesTest, RecordsWithoutOptionalMembersCarryNull) {
  server.respond({{"path", "/v1/devices"}, {"body", R"({"devices":[{"id":9}],"limit":2})"}, {"times", 1}});
  auto list = list_devices(shell);
  ASSERT_TRUE(list) << list.error();
  // Comparing the dumped text pins the member order too. Missing name and dates become null, while
  // a missing current flag becomes false.
  EXPECT_EQ(list->dump(),
            R"({"devices":[{"id":9,"name":null,"added":null,"last_used":null,"current":false}],"limit":2})");
}

// Forgetting announces this computer first: one record becomes two, and removing the other leaves
// one, whose id must be this computer's.
TEST_F(DevicesTest, ForgettingAnotherComputerKeepsThisOneSignedIn) {
  const auto other = add_other_computer();
  auto after = forget_device(shell, other);
  ASSERT_TRUE(after) << after.error();
  ASSERT_EQ((*after)["devices"].size(), 1u) << "the shorter list";
  EXPECT_NE((*after)["devices"][0]["id"], other);
  EXPECT_TRUE(still_signed_in());
}

TEST_F(DevicesTest, ForgettingThisComputerSignsOutWithoutTheWelcome) {
  const auto mine = this_computer();
  auto after = forget_device(shell, mine);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE((*after)["devices"].empty());
  EXPECT_FALSE(std::filesystem::exists(home.config() / "token"));
  EXPECT_TRUE(signed_out());
  // Unlike after an account deletion, the onboarding marker stays and no welcome window appears.
  EXPECT_TRUE(std::filesystem::exists(home.config() / "onboarded"));
  EXPECT_FALSE(journal_has("welcome.show"));
}

TEST_F(DevicesTest, OnlyTheServiceCurrentFlagSignsOut) {
  // The id matches but the service does not say it is this computer.
  server.respond({{"path", "/v1/devices"},
                  {"body", R"({"devices":[{"id":41,"current":false},{"id":42}],"limit":3})"},
                  {"times", 2}});
  // Record 41 says false and record 42 has no flag; neither may sign this computer out. The list
  // answer is set for two uses because each call to forget_device announces once before it
  // forgets.
  for (std::int64_t id : {41, 42}) {
    auto after = forget_device(shell, id);
    ASSERT_TRUE(after) << after.error();
  }
  // An id that is not listed still goes to the service, which answers.
  server.respond({{"path", "/v1/devices/forget"},
                  {"status", 404},
                  {"body", R"({"code":"internal","message":"No such device."})"},
                  {"times", 1}});
  EXPECT_EQ(forget_device(shell, 777).error(), "No such device.");
  EXPECT_TRUE(still_signed_in());
}

TEST_F(DevicesTest, FailedAnnouncementForgetsNothing) {
  // The other computer is a real record, so a forget request that slipped through after a failed
  // announcement would lower the count.
  const auto other = add_other_computer();
  const auto before = server_devices();
  server.respond({{"path", "/v1/devices"},
                  {"status", 403},
                  {"body", R"({"code":"internal","message":"This account has too many computers."})"},
                  {"times", 1}});
  EXPECT_EQ(forget_device(shell, other).error(), "This account has too many computers.");
  // The 403 came from the announcement, which stops the call before the forget request.
  EXPECT_EQ(server_devices(), before);

  server.respond({{"path", "/v1/devices"}, {"body", R"({"devices":[]})"}, {"times", 1}});
  EXPECT_EQ(list_devices(shell).error(), testing::kUnexpected) << "a list without limit";

  server.respond({{"path", "/v1/devices"}, {"status", 401}, {"body", ""}, {"times", 1}});
  server.respond({{"path", "/v1/me"}, {"status", 401}, {"body", ""}, {"times", 1}});
  // The announcement and the "/v1/me" check both answer 401, so the token is marked as refused,
  // yet the token file and the installed client stay.
  EXPECT_EQ(forget_device(shell, other).error(), kSignInAgainMessage);
  EXPECT_EQ(mark(refused_token_record()), kServerToken);
  EXPECT_EQ(server_devices(), before);
  EXPECT_TRUE(still_signed_in()) << "a refusal is not a removal";

  // Last, because the earlier steps need the installed client; without one, both calls give the
  // same message.
  clear_service_client();
  EXPECT_EQ(list_devices(shell).error(), "Not signed in.");
  EXPECT_EQ(forget_device(shell, other).error(), "Not signed in.");
}

}  // namespace
}  // namespace borvix::app
