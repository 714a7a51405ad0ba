#include "borvix/shell/access.hpp"

#include <gtest/gtest.h>

namespace borvix::shell {
namespace {

TEST(AccessList, StandardGrantDecisions) {
  auto list = AccessList::standard();
  struct Case {
    const char* command;
    const char* label;
    bool local;
    std::optional<AccessError> refusal;
  };
  const Case cases[] = {
      // App commands pass for local pages of any window, without a look-up.
      {"settings_state", "panel", true, std::nullopt},
      {"resize_panel", "welcome", true, std::nullopt},
      {"follow_up", "overlay", true, std::nullopt},
      // The shell's facilities the pages use.
      {"shell:window.start_dragging", "panel", true, std::nullopt},
      {"shell:window.toggle_maximize", "settings", true, std::nullopt},
      {"shell:window.is_visible", "welcome", true, std::nullopt},
      {"shell:window.theme", "panel", true, std::nullopt},
      {"shell:event.emit", "settings", true, std::nullopt},
      // Window changes, exiting and the plug-ins' commands are not granted.
      {"shell:window.hide", "panel", true, AccessError::NotGranted},
      {"shell:window.show", "settings", true, AccessError::NotGranted},
      {"shell:window.minimize", "welcome", true, AccessError::NotGranted},
      {"shell:window.set_size", "panel", true, AccessError::NotGranted},
      {"shell:window.close", "panel", true, AccessError::NotGranted},
      {"shell:app.exit", "panel", true, AccessError::NotGranted},
      {"shell:updater.install", "settings", true, AccessError::NotGranted},
      {"shell:deep_link.register", "settings", true, AccessError::NotGranted},
      {"shell:", "panel", true, AccessError::NotGranted},
      // A window outside the three, and pages not of the app.
      {"shell:window.start_dragging", "other", true, AccessError::UnknownWindow},
      {"shell:window.start_dragging", "Panel", true, AccessError::UnknownWindow},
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

TEST(AccessList, RefusalNamesTheCommandAndWindow) {
  auto text = refusal_text(AccessError::NotGranted, "shell:window.hide", "settings");
  EXPECT_NE(text.find("shell:window.hide"), std::string::npos);
  EXPECT_NE(text.find("\"settings\""), std::string::npos);
}

}  // namespace
}  // namespace borvix::shell
