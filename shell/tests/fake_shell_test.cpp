// The fake's hide for a capture keeps to the real shell's timing: the answer
// comes with the X server's unmap (the shell's queue), a window shown before
// then is answered "not hidden" at once, and a request made while the window
// is on its way off the screen waits for the same unmap.
#include "borvix/shell/fake_shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borvix::shell {
namespace {

struct Answers {
  std::vector<std::string> got;
  std::function<void(bool)> to(std::string name) {
    return [this, name](bool hidden) { got.push_back(name + (hidden ? " hidden" : " not hidden")); };
  }
};

TEST(FakeCaptureHide, AnswersKeepToTheUnmap) {
  FakeShell shell;
  FakeWindow& panel = shell.add_window("panel");
  panel.visible = true;
  Answers answers;

  ASSERT_TRUE(panel.hide_for_capture(answers.to("first")));
  ASSERT_TRUE(panel.hide_for_capture(answers.to("second")));
  EXPECT_TRUE(answers.got.empty());  // the window is not off the screen yet
  shell.run_pending();
  EXPECT_EQ(answers.got, (std::vector<std::string>{"first hidden", "second hidden"}));

  // Shown again before the unmap: answered at once, and the late unmap answers nothing.
  answers.got.clear();
  panel.visible = true;
  ASSERT_TRUE(panel.hide_for_capture(answers.to("third")));
  ASSERT_TRUE(panel.show());
  EXPECT_EQ(answers.got, (std::vector<std::string>{"third not hidden"}));
  shell.run_pending();
  EXPECT_EQ(answers.got, (std::vector<std::string>{"third not hidden"}));

  // Off the screen already: answered at once.
  answers.got.clear();
  ASSERT_TRUE(panel.hide());
  ASSERT_TRUE(panel.hide_for_capture(answers.to("fourth")));
  EXPECT_EQ(answers.got, (std::vector<std::string>{"fourth hidden"}));
}

}  // namespace
}  // namespace borvix::shell
