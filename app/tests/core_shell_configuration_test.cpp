/*
 * Checks the fixed values the shell is built from: the window descriptions, the app's identity and
 * updater settings, the drawn icon, and the list that decides which page may call which command.
 * No shell runs and no shared fixture is needed, as each test builds its values and compares them.
 * The access check weighs three things together: the command, the window's label and whether the
 * page is local.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/core/app_icon.hpp"
#include "app/core/page_access.hpp"
#include "app/core/shell_configuration.hpp"
#include "borvix/build_settings.hpp"

using namespace borvix;
using namespace borvix::app;

namespace {

TEST(ShellConfigurationTest, ThreeFramelessWindowsInOrder) {
  auto windows = window_configs();
  // Must stop the test on a mismatch, because the loop below indexes three entries.
  ASSERT_EQ(windows.size(), 3u);
  struct Want {
    const char* label;
    const char* page;
    const char* title;
    double w, h;
    bool center, resizable, focus, on_top, skip_taskbar;
  };
  // Rows are matched by position, so the order is checked as well as the values. The panel is the
  // odd one out: it is resizable, stays on top, and takes neither the focus nor a taskbar entry.
  const Want want[] = {
      {"welcome", "welcome.html", "Welcome to Borvix", 460, 500, true, false, true, false, false},
      {"settings", "settings.html", "Borvix", 880, 620, true, false, true, false, false},
      {"panel", "index.html", "Borvix", 460, 340, false, true, false, true, true},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& got = windows[i];
    const auto& w = want[i];
    SCOPED_TRACE(w.label);
    EXPECT_EQ(got.label, w.label);
    EXPECT_EQ(got.page, w.page);
    EXPECT_EQ(got.title, w.title);
    EXPECT_EQ(got.size, (shell::LogicalSize{w.w, w.h}));
    EXPECT_EQ(got.center, w.center);
    EXPECT_EQ(got.resizable, w.resizable);
    EXPECT_EQ(got.focus, w.focus);
    EXPECT_EQ(got.always_on_top, w.on_top);
    EXPECT_EQ(got.skip_taskbar, w.skip_taskbar);
    // These three flags are the same for every window and so are not in the table.
    EXPECT_TRUE(got.transparent);
    EXPECT_FALSE(got.decorations);
    EXPECT_TRUE(got.shadow);
  }
}

TEST(ShellConfigurationTest, IdentitySchemeAndUpdater) {
  auto c = build_app_context({});
  EXPECT_EQ(c.identifier, "com.tellarbow.borvix");
  EXPECT_EQ(c.product_name, "Borvix");
  EXPECT_EQ(c.version, "1.0.25");
  EXPECT_EQ(c.schemes, std::vector<std::string>{"borvix"});
  EXPECT_EQ(c.updater.endpoint, build::update_endpoint);
  // Only the end of the path is spelled out; the rest follows the build settings.
  EXPECT_TRUE(c.updater.endpoint.ends_with("/updates/latest.json"));
  EXPECT_EQ(c.updater.public_key, build::update_public_key);
  EXPECT_FALSE(c.updater.public_key.empty());
  ASSERT_TRUE(c.icon.has_value());
  // Four bytes for each pixel, with no padding between rows.
  EXPECT_EQ(c.icon->rgba.size(), std::size_t(c.icon->width) * c.icon->height * 4);
}

TEST(ShellConfigurationTest, IconIsAnOpaqueTileWithTransparentCorners) {
  auto icon = draw_app_icon(32);
  // Pixels run row by row and alpha is the fourth byte. For (16, 3) that is (3 * 32 + 16) * 4 + 3
  // = 451; for (31, 31) it is 4095, the last byte of the image.
  auto alpha = [&](int x, int y) { return icon.rgba[(std::size_t(y) * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 3), 255);
}

TEST(PageAccessTest, PagesGetQueriesEventsAndTheTitleStripOnly) {
  // The list the program hands the shell, not a copy of it.
  const auto list = build_app_context({}).access;
  std::set<std::string_view> seen;
  for (const auto& g : granted_shell_commands()) {
    // insert reports false in second when the command is already in the set.
    EXPECT_TRUE(seen.insert(g.command).second) << "granted twice: " << g.command;
    // Grants are not per window: a command on the list has to pass for each window on the list.
    for (auto label : granted_windows()) EXPECT_TRUE(list.check(g.command, label, true).has_value()) << g.command;
  }
  EXPECT_TRUE(seen.contains("shell:window.start_dragging"));
  EXPECT_TRUE(seen.contains("shell:window.toggle_maximize"));
  EXPECT_TRUE(seen.contains("shell:event.emit"));

  struct Refused {
    const char* command;
    const char* label;
    bool local;
    shell::AccessError why;
  };
  // Each row breaks one rule. Labels are matched by case, so "Panel" is unknown even for a granted
  // command, and the bare prefix "shell:" grants nothing. The last row shows that a page from
  // elsewhere is refused the app's own commands too.
  const Refused refused[] = {
      {"shell:window.hide", "settings", true, shell::AccessError::NotGranted},
      {"shell:window.minimize", "welcome", true, shell::AccessError::NotGranted},
      {"shell:", "panel", true, shell::AccessError::NotGranted},
      {"shell:window.start_dragging", "Panel", true, shell::AccessError::UnknownWindow},
      {"shell:window.start_dragging", "panel", false, shell::AccessError::ForeignOrigin},
      {"shell:window.show", "panel", true, shell::AccessError::NotGranted},
      {"shell:window.close", "welcome", true, shell::AccessError::NotGranted},
      {"shell:window.set_size", "panel", true, shell::AccessError::NotGranted},
      {"shell:app.exit", "settings", true, shell::AccessError::NotGranted},
      {"shell:updater.install", "settings", true, shell::AccessError::NotGranted},
      {"shell:deep_link.register", "welcome", true, shell::AccessError::NotGranted},
      {"shell:window.is_visible", "overlay", true, shell::AccessError::UnknownWindow},
      {"settings_state", "settings", false, shell::AccessError::ForeignOrigin},
  };
  for (const auto& r : refused) {
    auto got = list.check(r.command, r.label, r.local);
    // Stops here if the command was allowed, since error may only be read from a failed result.
    ASSERT_FALSE(got.has_value()) << r.command;
    EXPECT_EQ(got.error(), r.why) << r.command;
  }
  // The app's own commands pass for its own pages without a look-up.
  for (const char* cmd : {"settings_state", "resize_panel", "follow_up"})
    for (auto label : granted_windows()) EXPECT_TRUE(list.check(cmd, label, true).has_value());
}

}  // namespace
