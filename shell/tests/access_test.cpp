#include "borvix/shell/access.hpp"

#include <gtest/gtest.h>

namespace borvix::shell {
namespace {

TEST(AccessList, ChecksCommandWindowAndOrigin) {
  AccessList list;
  list.grant("shell:window.start_dragging", {"panel", "settings"});
  list.grant("shell:window.label", {"panel"});
  struct Case {
    const char* command;
    const char* label;
    bool local;
    std::optional<AccessError> refusal;
  };
  const Case cases[] = {
      // App commands pass for local pages of any window, without a look-up.
      {"settings_state", "panel", true, std::nullopt},
      {"follow_up", "overlay", true, std::nullopt},
      // A grant holds for the windows it names, and only for them.
      {"shell:window.start_dragging", "panel", true, std::nullopt},
      {"shell:window.start_dragging", "settings", true, std::nullopt},
      {"shell:window.label", "panel", true, std::nullopt},
      {"shell:window.label", "settings", true, AccessError::NotGranted},
      {"shell:window.hide", "panel", true, AccessError::NotGranted},
      {"shell:", "panel", true, AccessError::NotGranted},
      // A window the list never names, labels matched whole and by case.
      {"shell:window.start_dragging", "welcome", true, AccessError::UnknownWindow},
      {"shell:window.start_dragging", "Panel", true, AccessError::UnknownWindow},
      // Pages not of the app get nothing, not even app commands.
      {"shell:window.start_dragging", "panel", false, AccessError::ForeignOrigin},
      {"settings_state", "panel", false, AccessError::ForeignOrigin},
  };
  for (const auto& c : cases) {
    auto got = list.check(c.command, c.label, c.local);
    if (!c.refusal) {
      EXPECT_TRUE(got) << c.command << " " << c.label;
    } else {
      ASSERT_FALSE(got) << c.command << " " << c.label;
      EXPECT_EQ(got.error(), *c.refusal) << c.command << " " << c.label;
    }
  }
}

TEST(AccessList, AnEmptyListRefusesEveryShellCommand) {
  const AccessList none;
  EXPECT_FALSE(none.check("shell:window.start_dragging", "panel", true));
  EXPECT_FALSE(none.check("shell:app.name", "settings", true));
  EXPECT_TRUE(none.check("settings_state", "settings", true));
}

TEST(AccessList, RefusalNamesTheCommandAndWindow) {
  auto text = refusal_text(AccessError::NotGranted, "shell:window.hide", "settings");
  EXPECT_NE(text.find("shell:window.hide"), std::string::npos);
  EXPECT_NE(text.find("\"settings\""), std::string::npos);
}

}  // namespace
}  // namespace borvix::shell
