/*
 * Drives apply_hotkey_spec and register_initial_hotkey against a fake grabber and checks the
 * traces they leave: the outcomes sent through a channel, the HotkeyState, and the combination the
 * grabber holds. The usual course is to bind one combination, mark names as taken and apply
 * another text, so that the refusal and the attempt to restore the old binding can be watched. The
 * channel keeps outcomes until they are drained, so the setup drains its own before the call under
 * test.
 */
#include "borvix/capture/hotkey_registration.hpp"

#include <gtest/gtest.h>

#include "capture_fakes.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;

namespace {

struct Fixture {
  FakeGrabber grabber;
  HotkeyState state;
  OutcomeSender tx;
  OutcomeReceiver rx;
  Fixture() {
    auto [t, r] = borvix::make_channel<OverlayOutcome>();
    tx = std::move(t);
    rx = std::move(r);
    // state keeps a plain pointer to the grabber member, so a Fixture must stay where it was
    // built; a copy would leave state pointing into the old object.
    state.grabber = &grabber;
  }
  // Binds `text` as the combination in force.
  void bind(const std::string& text) {
    apply_hotkey_spec(state, text, tx);
    drain(rx);
  }
};

// The result refers into the vector, so callers keep the drained outcomes in a named variable. An
// empty vector or another kind of outcome throws, which gtest reports as a failure.
const out::HotkeyReport& report_of(const std::vector<OverlayOutcome>& o) {
  return std::get<out::HotkeyReport>(o.at(0));
}

TEST(HotkeyRegistration, ChangeBindsTheNewCombinationAndReportsIt) {
  Fixture f;
  f.bind("win+shift+q");
  ASSERT_EQ(f.grabber.grabbed, "Shift+Win+Q");
  apply_hotkey_spec(f.state, "ctrl+alt+q", f.tx);
  auto outcomes = drain(f.rx);
  ASSERT_EQ(names(outcomes), std::vector<std::string>{"HotkeyBound"});
  const auto& bound = std::get<out::HotkeyBound>(outcomes[0]);
  EXPECT_EQ(bound.spec, "Ctrl+Alt+Q");
  EXPECT_EQ(bound.trigger, "Ctrl+Alt+Q");
  EXPECT_EQ(f.state.hotkey_text, "Ctrl+Alt+Q");
  EXPECT_EQ(f.grabber.grabbed, "Ctrl+Alt+Q");
}

TEST(HotkeyRegistration, RefusalPutsThePreviousCombinationBack) {
  struct Case {
    const char* attempt;
    const char* taken;
    const char* reason;
  };
  const Case cases[] = {
      {"ctrl+alt+x", "Ctrl+Alt+X", kHotkeyTakenOther},
      {"win+alt+x", "Alt+Win+X", kHotkeyTakenWin},
      {"ctrl+f24", "", "F24 cannot be expressed as an X keysym"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.bind("win+shift+q");
    f.grabber.taken.insert(c.taken);
    apply_hotkey_spec(f.state, c.attempt, f.tx);
    auto outcomes = drain(f.rx);
    ASSERT_EQ(names(outcomes), std::vector<std::string>{"HotkeyReport"}) << c.attempt;
    const auto& report = report_of(outcomes);
    EXPECT_EQ(report.refusal, c.reason) << c.attempt;
    EXPECT_EQ(report.still_bound, "Shift+Win+Q") << c.attempt;
    EXPECT_EQ(f.grabber.grabbed, "Shift+Win+Q") << c.attempt;
    EXPECT_EQ(f.state.hotkey_text, "Shift+Win+Q") << c.attempt;
    EXPECT_TRUE(f.state.registered);
  }
}

TEST(HotkeyRegistration, BothRefusedLeavesNothingBound) {
  Fixture f;
  f.bind("win+shift+q");
  // Taking both names after the bind makes the new grab fail, and then the attempt to put the old
  // one back.
  f.grabber.taken = {"Shift+Win+Q", "Ctrl+Alt+X"};
  apply_hotkey_spec(f.state, "ctrl+alt+x", f.tx);
  const auto outcomes = drain(f.rx);
  EXPECT_EQ(report_of(outcomes).still_bound, std::nullopt);
  EXPECT_FALSE(f.grabber.grabbed);
  EXPECT_FALSE(f.state.registered);
}

TEST(HotkeyRegistration, ReapplyingTheCurrentTextHasNoFallback) {
  Fixture f;
  f.bind("win+shift+q");
  f.state.hotkey_text = "Shift+Win+Q";
  f.grabber.taken = {"Shift+Win+Q"};
  // The new and the current combination are the same, so there is no earlier one to return to and
  // still_bound stays empty.
  apply_hotkey_spec(f.state, "Shift+Win+Q", f.tx);
  const auto outcomes = drain(f.rx);
  EXPECT_EQ(report_of(outcomes).still_bound, std::nullopt);
  EXPECT_FALSE(f.grabber.grabbed);
}

TEST(HotkeyRegistration, UnparsableTextLeavesRegistrationsAndSuspensionAlone) {
  Fixture f;
  f.bind("win+shift+q");
  f.state.suspend();
  // Counted after suspend, so its own entries are left out and an equal size shows that the failed
  // parse did not reach the grabber.
  const auto grabs_before = f.grabber.log.size();
  apply_hotkey_spec(f.state, "ctrl+foo", f.tx);
  const auto outcomes = drain(f.rx);
  const auto& report = report_of(outcomes);
  EXPECT_EQ(report.attempted, "ctrl+foo");
  EXPECT_EQ(report.refusal, "unrecognised key or modifier: \"foo\"");
  EXPECT_EQ(report.still_bound, "Shift+Win+Q");
  EXPECT_EQ(f.grabber.log.size(), grabs_before);
  EXPECT_TRUE(f.state.suspended);
}

TEST(HotkeyRegistration, InitialRegistrationTriesTheFallbackQuietly) {
  {
    Fixture f;
    f.grabber.taken = {"Shift+Win+Q"};
    register_initial_hotkey(f.state, "win+shift+q", std::string(kFallbackHotkey), f.tx);
    const auto outcomes = drain(f.rx);
    ASSERT_EQ(names(outcomes), std::vector<std::string>{"HotkeyBound"});
    EXPECT_EQ(std::get<out::HotkeyBound>(outcomes[0]).spec, "Ctrl+Shift+Space");
    EXPECT_EQ(f.state.hotkey_text, "Ctrl+Shift+Space");
  }
  {
    Fixture f;
    f.grabber.taken = {"Shift+Win+Q", "Ctrl+Shift+Space"};
    register_initial_hotkey(f.state, "win+shift+q", std::string(kFallbackHotkey), f.tx);
    const auto outcomes = drain(f.rx);
    ASSERT_EQ(names(outcomes), std::vector<std::string>{"HotkeyReport"});
    EXPECT_EQ(report_of(outcomes).attempted, "Shift+Win+Q");
    // With both refused, the configured text stays as it was typed, while the report names the
    // parsed form.
    EXPECT_EQ(f.state.hotkey_text, "win+shift+q");
  }
}

}  // namespace
