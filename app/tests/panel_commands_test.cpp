// The panel's commands as a page calls them: arguments, the calling window,
// and the texts a failed copy answers.
#include "app/panel/panel_commands.hpp"

#include <gtest/gtest.h>

#include "app/panel/clipboard_picture.hpp"
#include "borvix/client/picture.hpp"
#include "command_call.hpp"
#include "panel_test_support.hpp"

namespace borvix::app {
namespace {

using nlohmann::json;

// Notes the PNG's size before refusing, so a test can tell that a finished picture reached the
// sink and that the failure came from there.
class SinkThatRefuses final : public ClipboardSink {
 public:
  Result<void, CopyError> put_image(ClipboardImage image) override {
    last_png_size = image.png.size();
    return tl::make_unexpected(CopyError(CopyError::Kind::Busy, "the X server refused the selection"));
  }
  Result<void, CopyError> put_text(std::string) override { return {}; }
  std::size_t last_png_size = 0;
};

class PanelCommands : public testing::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    register_panel_commands(table);
  }
  void TearDown() override {
    // The sink is set outside the fixture and would outlast it; without this reset a later test
    // that expects no clipboard would find the old one.
    set_clipboard_sink(nullptr);
    PanelTest::TearDown();
  }
  shell::InvokeAnswer call(std::string command, json args = json::object(), std::string label = "panel") {
    return testing::call_command(table, shell, std::move(command), std::move(args), std::move(label));
  }
  // Tasks run inside the call, so answers are there when it returns.
  CommandTable table{[](std::function<void()> task) {
    task();
    return true;
  }};
};

TEST_F(PanelCommands, MinimizeParksTheCallingWindow) {
  EXPECT_EQ(call("minimize_panel").value(), json(nullptr));
  EXPECT_TRUE(panel->minimized);
  EXPECT_TRUE(PANEL_PARKED.load());
  // A label that matches no window leaves the command nothing to minimize, so it answers an error
  // naming itself.
  auto gone = call("minimize_panel", json::object(), "nowhere");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "the command minimize_panel needs the calling window");
}

TEST_F(PanelCommands, AlwaysOnTopNeedsASwitch) {
  // The text "off" is refused rather than read as a switch; a real boolean is answered with the
  // state that was set.
  EXPECT_FALSE(call("set_always_on_top", {{"on", "off"}}).has_value());
  EXPECT_EQ(call("set_always_on_top", {{"on", false}}).value(), json(false));
  EXPECT_FALSE(panel->always_on_top);
}

TEST_F(PanelCommands, HandoffTextAnswersTextOrTheSentence) {
  EXPECT_EQ(call("handoff_text").error(), "There is no chat to copy.");
  (void)open_live_conversation(AskInput{}, std::nullopt);
  // An answer still held outside the finished turns is enough for the command to produce text.
  with_live_conversation([](std::optional<LiveConversation>& c) { c->answer = "Hello."; });
  auto text = call("handoff_text");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->get<std::string>().find("<answer>\nHello.\n</answer>"), std::string::npos);
}

TEST_F(PanelCommands, CopyPictureFailuresSayWhy) {
  // Neither a clipboard nor a picture exists here, and the missing clipboard is what gets
  // reported. Once a sink is set, the same call goes on to find that the picture is missing.
  EXPECT_EQ(call("copy_picture").error(), "Could not copy: clipboard: there is no clipboard in this session");
  auto sink = std::make_shared<SinkThatRefuses>();
  set_clipboard_sink(sink);
  EXPECT_EQ(call("copy_picture").error(), "There is no picture to copy.");

  std::vector<std::uint8_t> px(8 * 8 * 4, 128);
  auto png = client::encode_png(client::BgraImage{px.data(), px.size(), 8, 8});
  ASSERT_TRUE(png.has_value());
  AskInput capture;
  capture.picture.assign(png->begin(), png->end());
  capture.content = AskContent{8, 8, ImageFormat::Png};
  (void)open_live_conversation(capture, std::nullopt);
  // The Busy kind supplies the sentence, and the sink's own detail follows in brackets.
  EXPECT_EQ(call("copy_picture").error(),
            "Could not copy: clipboard: another application is holding it (the X server refused the selection)");
  EXPECT_GT(sink->last_png_size, 0u);
}

}  // namespace
}  // namespace borvix::app
