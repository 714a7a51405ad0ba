// Reading rules of the appearance settings files and the setters of the
// simple values: clamps, written forms, events and the failures.
#include <gtest/gtest.h>

#include "app/core/command_table.hpp"
#include "app/settings/settings_commands.hpp"
#include "app/settings/settings_values.hpp"
#include "app/settings/simple_setters.hpp"
#include "settings_test_support.hpp"

namespace borvix::app {
namespace {

using testing::SettingsTest;

struct ReadCase {
  std::optional<std::string> file;  // nullopt: no file
  int expected;
};

// Each row removes the file before writing its own, so a row without a file really reads a missing
// one and not the text left by the row before.
TEST_F(SettingsTest, NumberFilesReadWithTheirClampsAndDefaults) {
  // White space around the number and a leading plus are accepted, and a number that can be read
  // is clamped to 1..10. Text that is negative, fractional, empty or split by a blank gives the
  // default, 10.
  const std::vector<ReadCase> speed{{" 7 \n", 7}, {"+5", 5}, {"0", 1},   {"11", 10}, {"300", 10},
                                    {"-3", 10},   {"7.5", 10}, {"", 10}, {"1 0", 10}, {std::nullopt, 10}};
  for (const auto& c : speed) {
    std::filesystem::remove(config() / "stream-speed");
    if (c.file) put("stream-speed", *c.file);
    EXPECT_EQ(load_stream_speed(), c.expected) << "stream-speed " << c.file.value_or("<missing>");
  }
  // These rows tell the clamp from the default: 250 fits a byte and is clamped to 200, while 300
  // does not fit, counts as unreadable and gives 100.
  const std::vector<ReadCase> scale{{"49", 50}, {"201", 200}, {"250", 200}, {"300", 100},
                                    {"abc", 100}, {"135", 135}, {std::nullopt, 100}};
  for (const auto& c : scale) {
    std::filesystem::remove(config() / "ui-scale");
    if (c.file) put("ui-scale", *c.file);
    EXPECT_EQ(load_ui_scale(), c.expected) << "ui-scale " << c.file.value_or("<missing>");
  }
  // Zero is a valid transparency and is kept; only unreadable text or a missing file gives the
  // default of 3.
  const std::vector<ReadCase> transparency{{"51", 50}, {"0", 0}, {"20", 20}, {"x", 3}, {std::nullopt, 3}};
  for (const auto& c : transparency) {
    std::filesystem::remove(config() / "transparency");
    if (c.file) put("transparency", *c.file);
    EXPECT_EQ(load_transparency(), c.expected) << "transparency " << c.file.value_or("<missing>");
  }
}

TEST_F(SettingsTest, ReadingSpeedLadder) {
  // Stop n uses entry n - 1, so stop 4 has rate 100 and stop 10 has rate 0. Changing the order
  // changes what an already saved stop means.
  const std::array<unsigned, 10> ladder{25, 50, 75, 100, 125, 150, 175, 200, 225, 0};
  EXPECT_EQ(stream_speed_rates(), ladder);
}

struct SpeedCase {
  std::uint8_t asked;
  const char* written;
  int answered;
  unsigned rate;
};

// The file and the answer carry the clamped stop, but the event carries the rate looked up for it,
// so the two numbers differ.
TEST_F(SettingsTest, StreamSpeedClampsWritesAndAnnouncesTheRate) {
  // Asking for 0 is clamped to stop 1, whose rate is the first entry, 25. Asking for 255 is
  // clamped to stop 10, whose rate is 0.
  for (const SpeedCase c : {SpeedCase{0, "1", 1, 25}, {255, "10", 10, 0}, {4, "4", 4, 100}, {9, "9", 9, 225}}) {
    // Without this, an event from an earlier row could satisfy the checks of a row that announced
    // nothing.
    shell.clear_journal();
    auto r = set_stream_speed(shell, c.asked);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, c.answered);
    EXPECT_EQ(get("stream-speed"), c.written);
    ASSERT_FALSE(payloads("borvix://stream-speed").empty());
    EXPECT_EQ(payloads("borvix://stream-speed").back(), c.rate) << "stop " << int(c.asked);
    EXPECT_FALSE(shell.emitted_named("borvix://stream-speed").back().target) << "every window";
  }
}

TEST_F(SettingsTest, TransparencyIsCappedAtFifty) {
  auto r = set_transparency(shell, 200);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 50);
  EXPECT_EQ(get("transparency"), "50");
  EXPECT_EQ(payloads("borvix://transparency"), std::vector<nlohmann::json>{50});
  // Unlike the stream speed, which raises 0 to 1, transparency has no lower clamp above zero.
  ASSERT_TRUE(set_transparency(shell, 0));
  EXPECT_EQ(get("transparency"), "0");
}

// The event must depend on a successful save; otherwise the windows would show a value that is
// gone at the next start.
TEST_F(SettingsTest, NumberSettersWithoutAFolderAnswerTheirTextAndAnnounceNothing) {
  lose_config_dir();
  auto speed = set_stream_speed(shell, 5);
  ASSERT_FALSE(speed);
  EXPECT_EQ(message(speed.error()), "no config directory to save the stream speed in");
  auto see = set_transparency(shell, 10);
  ASSERT_FALSE(see);
  EXPECT_EQ(message(see.error()), "no config directory to save the transparency in");
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(SettingsTest, NumberSetterWriteFailureAnswersTheFileSystemText) {
  // A folder of that name makes the write fail for any user, root included, which taking away
  // permissions would not.
  std::filesystem::create_directories(config() / "stream-speed");  // a folder stands where the file goes
  auto r = set_stream_speed(shell, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SettingsErrorKind::WriteFailed);
  // Looks for the file's name alone, because the rest of the text comes from the system and may
  // differ between machines.
  EXPECT_NE(message(r.error()).find("stream-speed"), std::string::npos) << message(r.error());
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(SettingsTest, NumberCopiesWritesTheSwitchAndTellsTheCaptureThread) {
  // The answer is the switch now in force, not success, so false is the right result here.
  EXPECT_FALSE(set_number_copies(false));
  EXPECT_EQ(get("copy-numbers"), "off");
  // The inbox is emptied before the second call, so exactly one command belongs to the first.
  auto sent = sent_to_capture();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<capture::cmd::SetNumberCopies>(sent[0]));
  EXPECT_FALSE(std::get<capture::cmd::SetNumberCopies>(sent[0]).on);
  EXPECT_TRUE(set_number_copies(true));
  EXPECT_EQ(get("copy-numbers"), "on");
}

TEST_F(SettingsTest, NumberCopiesThatCannotBeSavedAnswersWhatIsInForce) {
  lose_config_dir();
  // The save of "off" fails, so the answer falls back to what the files say. With no file that is
  // on, hence true although false was asked for.
  EXPECT_TRUE(set_number_copies(false)) << "no file at all reads as on";
  EXPECT_EQ(testing::logged(), std::vector<std::string>{"could not save the copy-numbering setting: no config "
                                                        "directory to save the copy setting in"});
  auto sent = sent_to_capture();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::get<capture::cmd::SetNumberCopies>(sent[0]).on) << "the overlay follows the value in force";
}

TEST_F(SettingsTest, FinishWelcomeMarksTheFlowAndHidesTheWindow) {
  // Shown first, so that the hidden state at the end can only come from the call.
  welcome->visible = true;
  finish_welcome(shell);
  EXPECT_EQ(get("onboarded"), "Delete this file to see Borvix's welcome screen again.\n");
  EXPECT_FALSE(welcome->visible);
}

// Through the command table, as the pages call them: the byte reader refuses
// values outside 0..255 before the setter runs; answers are numbers.
TEST_F(SettingsTest, CommandsReadTheirArgumentsAndAnswerTheValueInForce) {
  // Runs each task at once on the calling thread and reports it as accepted, so an answer is there
  // as soon as invoke returns.
  CommandTable table([](std::function<void()> f) {
    f();
    return true;
  });
  register_settings_commands(table);
  // The resolver writes into a local variable by reference, which works only because tasks finish
  // inside invoke. A command that never answers becomes the error "no answer" instead of an empty
  // optional being read.
  auto call = [&](std::string name, nlohmann::json args) {
    std::optional<shell::InvokeAnswer> got;
    shell::InvokeRequest req{name, std::move(args), "settings",
                             shell::Resolver(name, [&](shell::InvokeAnswer a) { got = std::move(a); })};
    EXPECT_TRUE(table.invoke(shell, req)) << name;
    return got.value_or(fail("no answer"));
  };
  // 70 fits a byte, so it passes the argument reader and the setter then caps it at 50. -5 is
  // stopped by the reader and never reaches the setter.
  EXPECT_EQ(*call("set_transparency", {{"percent", 70}}), 50);
  auto refused = call("set_transparency", {{"percent", -5}});
  ASSERT_FALSE(refused);
  // Compares the start of the text only; the reader's detail after it is left open.
  EXPECT_EQ(refused.error().rfind("invalid args `percent` for command `set_transparency`", 0), 0u) << refused.error();
  // The same split for the scale: 300 is no byte and is refused, while 230 is one and is clamped
  // to 200.
  EXPECT_FALSE(call("set_ui_scale", {{"percent", 300}}));
  EXPECT_EQ(*call("set_ui_scale", {{"percent", 230}}), 200);
  EXPECT_EQ(*call("set_stream_speed", {{"stop", 0}}), 1);
  EXPECT_EQ(*call("set_number_copies", {{"on", false}}), false);
  // Commands without a value to report answer JSON null, which differs from both false and an
  // error.
  EXPECT_EQ(*call("finish_welcome", nlohmann::json::object()), nullptr);
  EXPECT_EQ(*call("set_theme", {{"id", "nord"}}), nullptr);
  // Theme ids are matched with their letter case, so "Nord" is unknown although "nord" is accepted
  // just above.
  EXPECT_EQ(call("set_theme", {{"id", "Nord"}}).error(), "Nord is not a theme Borvix ships");
  EXPECT_TRUE(call("settings_state", nlohmann::json::object())->is_object());
}

}  // namespace
}  // namespace borvix::app
