// The whole road as a user walks it: hotkey, a region dragged over known
// content, a question, Enter; the streamed answer rendered in the panel beside
// the selection; a follow-up; "Copy chat" puts the hand-off text on the
// clipboard; dismissing the panel leaves the conversation in the archive,
// readable by the user alone.
#include <gtest/gtest.h>

#include <string>

#include "app_session.hpp"
#include "file_modes.hpp"

namespace borvix::e2e {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;

// What the run left of the user's data is theirs alone, though the umask
// would have let others read it.
void expect_private(const fs::path& root) {
  const fs::path data = root / "data" / "com.tellarbow.borvix";
  for (const fs::path& dir : {root / "config" / "com.tellarbow.borvix", data, data / "archive"})
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  for (const auto& conversation : fs::directory_iterator(data / "archive")) {
    EXPECT_EQ(mode_of(conversation.path()), 0700u) << conversation.path();
    for (const auto& file : fs::directory_iterator(conversation.path()))
      EXPECT_EQ(mode_of(file.path()), 0600u) << file.path();
  }
}

TEST(Road, HotkeyDragAskFollowUpCopyDismissArchive) {
  const testing::ScopedUmask open(022);
  AppSession s;
  const auto known = s.start_with_known_window();
  ASSERT_TRUE(known.has_value()) << s.log();

  ASSERT_TRUE(s.open_overlay()) << s.log();
  s.screenshot("overlay.png");
  EXPECT_FALSE(s.visible_panel().has_value()) << "the overlay taken for the panel";
  const Geometry box = AppSession::text_box();
  const Geometry region{known->x + box.x, known->y + box.y, box.width, box.height};
  s.drag_and_send(region, "what does this say");

  // The panel sits right of the selection, 12 px away, top aligned.
  std::optional<Geometry> panel;
  ASSERT_TRUE(eventually([&] { return (panel = s.visible_panel()).has_value(); })) << s.log();
  EXPECT_EQ(panel->x, region.x + region.width + 12);
  EXPECT_EQ(panel->y, region.y);
  EXPECT_TRUE(s.overlay_gone());

  auto state = s.settled_panel(1);
  ASSERT_TRUE(state.is_object()) << s.log();
  ASSERT_EQ(state["turns"].size(), 1u) << state.dump();
  const nlohmann::json first = state["turns"][0];
  EXPECT_EQ(first["question"], "what does this say");
  // The service's answer is markdown with a heading and code: rendered, not shown as source.
  EXPECT_GE(first["headings"].get<int>(), 1) << first.dump();
  EXPECT_GE(first["code_blocks"].get<int>(), 1) << first.dump();
  EXPECT_EQ(first["answer"].get<std::string>().find("```"), std::string::npos);
  EXPECT_EQ(state["error"], "") << state.dump();
  EXPECT_NE(state["region"].get<std::string>().find("400 x 200"), std::string::npos) << state.dump();
  EXPECT_TRUE(state["copy_chat_enabled"].get<bool>());
  EXPECT_TRUE(s.panel_painted(*s.visible_panel()));
  s.screenshot("panel-answered.png");

  // A follow-up typed into the panel.
  ASSERT_TRUE(s.click_panel_element("question"));
  sh("xdotool type 'and in one line?' && xdotool key Return");
  state = s.settled_panel(2);
  ASSERT_TRUE(state.is_object());
  ASSERT_EQ(state["turns"].size(), 2u) << state.dump() << s.log();
  EXPECT_EQ(state["turns"][1]["question"], "and in one line?");
  EXPECT_FALSE(state["turns"][1]["answer"].get<std::string>().empty());
  EXPECT_EQ(state["error"], "") << state.dump();
  s.screenshot("panel-follow-up.png");

  // "Copy chat": both exchanges as hand-off text.
  ASSERT_TRUE(s.click_panel_element("copy-chat"));
  std::string copied;
  EXPECT_TRUE(eventually([&] {
    copied = s.clipboard_text();
    return copied.find("and in one line?") != std::string::npos;
  }, 10s)) << copied;
  EXPECT_NE(copied.find("what does this say"), std::string::npos) << copied;
  // The answer's text goes along (as its markdown source).
  EXPECT_NE(copied.find(first["answer"].get<std::string>().substr(0, 10)), std::string::npos) << copied;

  // Dismissed: the panel leaves the screen and the conversation is archived.
  ASSERT_TRUE(s.click_panel_element("close"));
  EXPECT_TRUE(eventually([&] { return !s.visible_panel().has_value(); })) << s.log();
  std::vector<nlohmann::json> threads;
  ASSERT_TRUE(eventually([&] {
    threads = s.archived_threads();
    return threads.size() == 1 && threads[0]["turns"].size() == 2;
  }, 10s)) << s.log();
  EXPECT_EQ(threads[0]["turns"][0]["question"], "what does this say");
  EXPECT_EQ(threads[0]["turns"][1]["question"], "and in one line?");
  EXPECT_EQ(threads[0]["turns"][0]["answer"].get<std::string>().empty(), false);
  EXPECT_EQ(threads[0]["width"], 400);
  EXPECT_EQ(threads[0]["height"], 200);
  expect_private(s.root());
  EXPECT_TRUE(s.app_running());
}

}  // namespace
}  // namespace borvix::e2e
