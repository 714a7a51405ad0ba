// The overlay's X11 input under a real X server: keys sent with xdotool come
// back as physical positions with the layout's text, and the prompt's
// clipboard round-trips with xclip.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "x11/overlay_input.hpp"

extern char** environ;

namespace borvix::capture::x11 {
namespace {

struct KeyWindow {
  Display* dpy = XOpenDisplay(nullptr);
  Window window = 0;
  std::unique_ptr<X11OverlayPlatform> platform;

  KeyWindow() {
    if (!dpy) return;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = StructureNotifyMask | ExposureMask;
    window = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(dpy, window);
    XEvent e;
    do XNextEvent(dpy, &e);
    while (e.type != MapNotify);
    platform = std::make_unique<X11OverlayPlatform>(dpy);
    platform->grab_input(window);
    XSync(dpy, False);
    drain(std::chrono::milliseconds(50));
  }
  ~KeyWindow() {
    platform.reset();
    if (dpy) {
      XDestroyWindow(dpy, window);
      XCloseDisplay(dpy);
    }
  }

  // Translates every event that arrives within `quiet` of the last one.
  std::vector<OverlayWindowEvent> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    std::vector<OverlayWindowEvent> out;
    for (;;) {
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        for (auto& t : platform->translate(e)) out.push_back(std::move(t));
      }
      pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0) return out;
    }
  }

  std::vector<ev::Key> keys_from(const std::string& xdotool_args) {
    EXPECT_EQ(std::system(("xdotool " + xdotool_args).c_str()), 0);
    std::vector<ev::Key> keys;
    for (auto& e : drain()) {
      if (auto* k = std::get_if<ev::Key>(&e.kind)) {
        EXPECT_EQ(e.window, window);
        keys.push_back(*k);
      }
    }
    return keys;
  }
};

// Runs a command while this connection keeps answering clipboard requests;
// answers what the command wrote.
std::string run_serving(KeyWindow& w, std::vector<std::string> argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return {};
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    w.drain(std::chrono::milliseconds(10));
    pollfd pfd{out[0], POLLIN, 0};
    if (poll(&pfd, 1, 10) > 0) {
      char buf[256];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

TEST(OverlayInputX11, KeysArriveByPositionWithTheLayoutsText) {
  KeyWindow w;
  ASSERT_TRUE(w.dpy);
  ASSERT_EQ(std::system("setxkbmap us"), 0);
  w.drain(std::chrono::milliseconds(100));

  auto typed = w.keys_from("type --delay 20 'aZ1'");
  std::vector<ev::Key> presses;
  for (auto& k : typed) if (k.pressed) presses.push_back(k);
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].key, OverlayKey::A);
  EXPECT_EQ(presses[0].text, "a");
  EXPECT_EQ(presses[1].key, OverlayKey::Z);
  EXPECT_EQ(presses[1].text, "Z");
  EXPECT_EQ(presses[2].key, OverlayKey::Digit1);
  EXPECT_EQ(presses[2].text, "1");

  struct Case {
    const char* key;
    OverlayKey expected;
  } cases[] = {{"Return", OverlayKey::Enter}, {"KP_Enter", OverlayKey::NumpadEnter}, {"Escape", OverlayKey::Escape},
               {"BackSpace", OverlayKey::Backspace}, {"Delete", OverlayKey::Delete}, {"Home", OverlayKey::Home},
               {"End", OverlayKey::End}, {"Left", OverlayKey::Left}, {"Up", OverlayKey::Up},
               {"space", OverlayKey::Space}, {"q", OverlayKey::Other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto keys = w.keys_from(std::string("key ") + c.key);
    ASSERT_EQ(keys.size(), 2u);  // press and release
    EXPECT_EQ(keys[0].key, c.expected);
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_FALSE(keys[1].pressed);
  }
}

TEST(OverlayInputX11, ModifiersAreReportedAndCtrlKeepsThePosition) {
  KeyWindow w;
  ASSERT_TRUE(w.dpy);
  ASSERT_EQ(std::system("setxkbmap us"), 0);
  w.drain(std::chrono::milliseconds(100));
  ASSERT_EQ(std::system("xdotool key ctrl+c"), 0);
  auto events = w.drain();
  std::vector<bool> ctrl_states;
  OverlayKey pressed = OverlayKey::Unknown;
  for (auto& e : events) {
    if (auto* m = std::get_if<ev::Modifiers>(&e.kind)) ctrl_states.push_back(m->ctrl);
    if (auto* k = std::get_if<ev::Key>(&e.kind); k && k->pressed) pressed = k->key;
  }
  EXPECT_EQ(ctrl_states, (std::vector<bool>{true, false}));
  EXPECT_EQ(pressed, OverlayKey::C);
}

TEST(OverlayInputX11, AnotherLayoutChangesTheTextButNotThePosition) {
  KeyWindow w;
  ASSERT_TRUE(w.dpy);
  ASSERT_EQ(std::system("setxkbmap de"), 0);
  w.drain(std::chrono::milliseconds(200));
  // On a German layout "y" sits where a US keyboard has Z.
  auto keys = w.keys_from("key y");
  ASSERT_EQ(std::system("setxkbmap us"), 0);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0].key, OverlayKey::Z);
  EXPECT_EQ(keys[0].text, "y");
}

TEST(OverlayInputX11, AClickOutsideTheGrabbingWindowIsAFocusLoss) {
  KeyWindow w;  // 300 x 200 at the screen's corner, keyboard and pointer grabbed
  ASSERT_TRUE(w.dpy);
  // The window manager may still be moving the focus after the last test's
  // window went; only the clicks' own events count.
  w.drain();
  struct Case {
    const char* xdotool;
    bool focus_lost;
    int presses;  // button presses passed on as such
  } cases[] = {
      {"mousemove 150 100 click 1", false, 1},
      {"mousemove 299 199 click 3", false, 1},
      {"mousemove 700 500 click 1", true, 0},
      {"mousemove 300 50 click 3", true, 0},
      {"mousemove 700 500 click 4", false, 1},  // a wheel turn elsewhere takes no focus
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdotool);
    ASSERT_EQ(std::system((std::string("xdotool ") + c.xdotool).c_str()), 0);
    bool lost = false;
    int presses = 0;
    for (auto& e : w.drain()) {
      EXPECT_EQ(e.window, w.window);
      if (auto* f = std::get_if<ev::Focused>(&e.kind)) lost = lost || !f->focused;
      if (auto* b = std::get_if<ev::Button>(&e.kind)) presses += b->pressed ? 1 : 0;
    }
    EXPECT_EQ(lost, c.focus_lost);
    EXPECT_EQ(presses, c.presses);
  }
}

TEST(OverlayInputX11, ThePromptClipboardRoundTripsWithXclip) {
  KeyWindow w;
  ASSERT_TRUE(w.dpy);
  ASSERT_TRUE(w.platform->clipboard_set_text("2\xC3\x97" "3 = six"));
  EXPECT_EQ(run_serving(w, {"xclip", "-o", "-selection", "clipboard"}), "2\xC3\x97" "3 = six");
  auto targets = run_serving(w, {"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos);

  // Another owner's text, normalised for the prompt.
  // xclip stays behind serving the text; its output must not hold the test's pipes open.
  ASSERT_EQ(std::system("printf 'a\\tb\\n\\nc \\303\\251' | xclip -i -selection clipboard >/dev/null 2>&1"), 0);
  // xclip takes the clipboard from its background child; our SelectionClear tells when.
  const Atom clipboard = XInternAtom(w.dpy, "CLIPBOARD", False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (XGetSelectionOwner(w.dpy, clipboard) == w.platform->clipboard().window() &&
         std::chrono::steady_clock::now() < deadline) {
    w.drain(std::chrono::milliseconds(50));
  }
  auto pasted = w.platform->clipboard_get_text();
  ASSERT_TRUE(pasted);
  EXPECT_EQ(*pasted, "a b c");
  // An empty text is refused and leaves the clipboard to its owner.
  EXPECT_FALSE(w.platform->clipboard_set_text(""));
  EXPECT_EQ(*w.platform->clipboard_get_text(), "a b c");
  // Taking the clipboard back ends the xclip left serving it.
  EXPECT_TRUE(w.platform->clipboard_set_text("done"));
}

TEST(OverlayInputX11, CopiedPicturesAreServedAsPng) {
  KeyWindow w;
  ASSERT_TRUE(w.dpy);
  X11PictureClipboard pictures(w.platform->clipboard());
  std::vector<std::uint8_t> px(4 * 3 * 2, 0x80);
  ASSERT_TRUE(pictures.copy_png_to_clipboard(px.data(), px.size(), 3, 2));
  auto png = run_serving(w, {"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto refused = pictures.copy_png_to_clipboard(px.data(), 3, 3, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "that capture has no pixels to copy");
}

}  // namespace
}  // namespace borvix::capture::x11
