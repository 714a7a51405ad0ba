// The UI scale: nudge arithmetic, the clamp, and what one application does
// (file, UI_SCALE_PERCENT, window resize, overlay factor, event).
#include <gtest/gtest.h>

#include <limits>

#include "app/settings/settings_values.hpp"
#include "app/settings/ui_scale.hpp"
#include "settings_test_support.hpp"

namespace borvix::app {
namespace {

using testing::SettingsTest;

// Swaps the hook that resizes the windows for a recorder, so a test can check which percentages
// would reach them and how often.
class UiScaleTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Starts from the hooks in force and replaces one, so the rest stay as the base fixture left
    // them.
    CoreHooks h = core_hooks();
    h.resize_windows_to_scale = [this](shell::AppHandle&, std::uint8_t p) { resized.push_back(p); };
    set_core_hooks(h);
  }
  std::vector<int> resized;
};

TEST(UiScaleArithmetic, NudgeTargets) {
  using L = std::numeric_limits<std::int32_t>;
  struct Case {
    std::uint8_t stored;
    std::int32_t steps;
    int target;
  };
  // Zero steps resets to 100 whatever is stored. Otherwise the target is stored + steps * 10,
  // clamped to 50..200: 100 - 3 * 10 = 70, and 55 - 10 = 45 becomes 50. The two limit rows need
  // arithmetic that does not overflow, since the largest 32-bit step count times ten does not fit
  // in 32 bits.
  for (const Case c : {Case{200, 1, 200}, {50, -1, 50}, {170, 0, 100}, {100, L::max(), 200}, {100, L::min(), 50},
                       {100, 1, 110}, {100, -3, 70}, {55, -1, 50}, {195, 1, 200}})
    EXPECT_EQ(nudge_target(c.stored, c.steps), c.target) << int(c.stored) << " + " << c.steps;
}

TEST(UiScaleArithmetic, ZoomFactors) {
  EXPECT_DOUBLE_EQ(ui_zoom(100), 1.1);
  EXPECT_DOUBLE_EQ(ui_zoom(50), 0.55);
  EXPECT_DOUBLE_EQ(ui_zoom(200), 2.2);
  EXPECT_EQ(overlay_ui_factor(100), static_cast<float>(1.1));
  // Computed in double and narrowed to float once at the end. The comparison is exact, so rounding
  // at an earlier step could fail it.
  EXPECT_EQ(overlay_ui_factor(135), static_cast<float>(135.0 / 100.0 * 1.1));
}

TEST_F(UiScaleTest, ApplyWritesResizesTellsTheOverlayAndEveryWindow) {
  put("ui-scale", "200");
  auto r = nudge_ui_scale(shell, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 200) << "at the top a nudge still applies the value";
  EXPECT_EQ(get("ui-scale"), "200");
  EXPECT_EQ(ui_scale_percent(), 200);
  EXPECT_EQ(resized, std::vector<int>{200});
  // Taking the commands empties the inbox, so they are fetched once and kept for both checks.
  auto sent = sent_to_capture();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<capture::cmd::SetUiScale>(sent[0]).factor, static_cast<float>(2.2));
  EXPECT_EQ(payloads("borvix://ui-scale"), std::vector<nlohmann::json>{200});
}

TEST_F(UiScaleTest, SetClampsWithoutRoundingToTheStep) {
  // 0 and 255 are the ends of the byte argument and fall outside 50..200. 135 shows that a direct
  // set may land between the tens a nudge moves by from 100.
  for (auto [asked, applied] : std::vector<std::pair<int, int>>{{0, 50}, {255, 200}, {135, 135}}) {
    auto r = apply_ui_scale(shell, static_cast<std::uint8_t>(asked));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, applied);
    EXPECT_EQ(get("ui-scale"), std::to_string(applied));
  }
}

TEST_F(UiScaleTest, NudgeStartsFromTheStoredValueAsRead) {
  put("ui-scale", "300");  // unparsable as a byte: reads 100
  // The unreadable file counts as 100, so one step gives 110, which is saved; the next nudge
  // starts there and returns to 100. A failed call would show as 0, which is no valid scale.
  EXPECT_EQ(nudge_ui_scale(shell, 1).value_or(0), 110);
  EXPECT_EQ(nudge_ui_scale(shell, -1).value_or(0), 100);
  put("ui-scale", "170");
  EXPECT_EQ(nudge_ui_scale(shell, 0).value_or(0), 100);
}

TEST_F(UiScaleTest, AFailedSaveChangesNothing) {
  // 120 differs from both the fixture's 100 and the requested 150, so a reset or an early store
  // would show below.
  store_ui_scale_percent(120);
  lose_config_dir();
  auto r = apply_ui_scale(shell, 150);
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), "no config directory to save the UI scale in");
  EXPECT_EQ(ui_scale_percent(), 120);
  EXPECT_TRUE(resized.empty());
  EXPECT_TRUE(sent_to_capture().empty());
  EXPECT_TRUE(shell.emitted().empty());
}

}  // namespace
}  // namespace borvix::app
