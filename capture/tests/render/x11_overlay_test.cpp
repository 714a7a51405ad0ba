// The overlay on a real X server (Xvfb with openbox): an override-redirect
// window covering its display, drawn through EGL, read back from the screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "borvix/capture/render/x11_overlay.hpp"
#include "borvix/common/log.hpp"

namespace borvix::capture::render {
namespace {

// The log sink is a plain function with no room for test state, so the captured lines live at
// namespace scope. The mutex covers both the writer and the test that searches them.
std::mutex log_mutex;
std::vector<std::string> logged;
void record_log(std::string_view line) {
  std::lock_guard lock(log_mutex);
  // Stores a copy, because the view need not stay valid after the call.
  logged.emplace_back(line);
}

// Owns the X connection and the renderer built on it. A test calls build() first and then works on
// the renderer's only window, which spans the whole screen.
class X11Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) {
      // Inside the dedicated session a missing DISPLAY is a failure; a skip there would let the
      // whole suite pass without running.
      if (std::getenv("BORVIX_X11_SESSION") != nullptr) FAIL() << "the X session has no DISPLAY";
      GTEST_SKIP() << "needs an X display (run inside scripts/x11-session)";
    }
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    screen_w_ = static_cast<std::uint32_t>(DisplayWidth(dpy_, DefaultScreen(dpy_)));
    screen_h_ = static_cast<std::uint32_t>(DisplayHeight(dpy_, DefaultScreen(dpy_)));
  }
  void TearDown() override {
    // The renderer goes first because its backend was made on this connection. TearDown also runs
    // after a skipped SetUp, when dpy_ is still null.
    renderer_.reset();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }

  DisplayInfo whole_screen() const {
    DisplayInfo d;
    d.width = screen_w_;
    d.height = screen_h_;
    d.id = 42;
    d.primary = true;
    return d;
  }

  // A failed ASSERT leaves only this helper, not the test that called it, so callers must check
  // renderer_ before using it.
  void build(X11Present present = X11Present::Auto) {
    auto backend = make_x11_overlay_backend(dpy_, present);
    ASSERT_TRUE(backend) << message(backend.error());
    auto r = OverlayRenderer::build(std::move(*backend), {whole_screen()});
    ASSERT_TRUE(r) << message(r.error());
    renderer_ = std::move(*r);
  }

  // Blocks until the event arrives, so call it only once the event is certain to come. Events that
  // do not match stay in the queue for others to read.
  void wait_for(Window w, int type) {
    XEvent ev;
    struct Match {
      Window w;
      int type;
    } m{w, type};
    XIfEvent(
        dpy_, &ev,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
          // The predicate is a C callback and cannot capture, so the wanted window and type travel
          // through the user pointer. Xlib forbids calling its functions from here.
          auto* want = reinterpret_cast<Match*>(arg);
          return e->type == want->type && e->xany.window == want->w ? True : False;
        },
        reinterpret_cast<XPointer>(&m));
  }

  // Read from the window itself: under a compositing manager the root is
  // repainted from it asynchronously, the window's own contents are not.
  std::array<int, 3> window_rgb(Window w, int x, int y) {
    // Reading from a window requires it to be mapped and the pixel to be on screen, so wait for
    // MapNotify first.
    XImage* img = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    // Returned as red, green, blue, the reverse of the byte order in which the test frame is
    // filled.
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
  }

  Display* dpy_ = nullptr;
  std::uint32_t screen_w_ = 0, screen_h_ = 0;
  std::unique_ptr<OverlayRenderer> renderer_;
};

TEST_F(X11Overlay, WindowIsOverrideRedirectHiddenAndCoversItsDisplay) {
  set_log_sink(record_log);
  setenv("BORVIX_EXCLUDE_OVERLAY_FROM_CAPTURE", "", 1);  // present though empty
  build();
  // The variable and the sink are both reset before the first ASSERT, so a failed build cannot
  // leak them into later tests.
  unsetenv("BORVIX_EXCLUDE_OVERLAY_FROM_CAPTURE");
  set_log_sink(nullptr);
  ASSERT_TRUE(renderer_);
  {
    std::lock_guard lock(log_mutex);
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "the overlay cannot be excluded from capture on X11 — it may appear in a recording"),
              logged.end());
  }
  const Window w = renderer_->windows.front().window->native_id();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(dpy_, w, &a));
  // Override-redirect keeps the window manager from moving or decorating the window, which the
  // exact position and size checks below depend on.
  EXPECT_TRUE(a.override_redirect);
  EXPECT_EQ(a.map_state, IsUnmapped);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(a.width), screen_w_);
  EXPECT_EQ(static_cast<std::uint32_t>(a.height), screen_h_);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(dpy_, w, &name));
  EXPECT_STREQ(name, "Borvix");
  // XFetchName allocates the string and the caller must release it.
  XFree(name);
  // The capture notice goes to the log and not into warnings. The streamed front() is evaluated
  // only on failure, when the list has an entry.
  EXPECT_TRUE(renderer_->warnings.empty()) << renderer_->warnings.front();
}

// Runs the same checks over both ways of presenting, so their pixels must agree.
class X11OverlayPresent : public X11Overlay, public ::testing::WithParamInterface<X11Present> {};

TEST_P(X11OverlayPresent, ShownFrameIsDimmedAroundAnUndimmedRegion) {
  build(GetParam());
  ASSERT_TRUE(renderer_);
  DisplayWindow& overlay = renderer_->windows.front();
  // Rows are tightly packed at 4 bytes per pixel; widening first keeps the product in 64 bits.
  const std::uint64_t stride = static_cast<std::uint64_t>(screen_w_) * 4;
  std::vector<std::uint8_t> frame(stride * screen_h_);
  for (std::uint32_t y = 0; y < screen_h_; ++y)
    for (std::uint32_t x = 0; x < screen_w_; ++x) {
      std::uint8_t* p = &frame[y * stride + x * 4];
      // Blue and green hold the low bytes of x and y, so a sampled pixel reveals where it came
      // from: at (600, 500) blue is 600 - 512 = 88 and green is 500 - 256 = 244.
      p[0] = static_cast<std::uint8_t>(x);        // blue
      p[1] = static_cast<std::uint8_t>(y);        // green
      p[2] = static_cast<std::uint8_t>(200);      // red
      p[3] = 0;
    }
  ASSERT_TRUE(renderer_->upload_frame(overlay, frame, stride, screen_w_, screen_h_));
  OverlayScene scene;
  scene.region_count = 1;
  scene.regions[0] = Rect{400, 300, 900, 700};
  scene.focused_selection = scene.regions[0];
  scene.border_width = 2;
  scene.cursor_viewport = {900, 700, static_cast<float>(screen_w_), static_cast<float>(screen_h_)};
  renderer_->write_overlay_uniforms(overlay, scene);
  renderer_->write_text(overlay, build_glyph_quads(std::vector<TextRun>{{U"Type to ask", 420, 720, 1.0f}},
                                                   renderer_->font()));
  // Drawn while hidden, as the overlay does, then drawn again once mapped.
  ASSERT_TRUE(renderer_->draw_overlay(overlay));
  overlay.window->show();
  const Window w = overlay.window->native_id();
  // X discards drawing into an unmapped window, so the second draw must wait until the server
  // reports the window as mapped.
  wait_for(w, MapNotify);
  auto redrawn = renderer_->redraw_exposed(w);
  ASSERT_TRUE(redrawn) << message(redrawn.error());
  EXPECT_TRUE(*redrawn);
  // Two waits are needed before reading pixels: the GPU has to finish the frame, then XSync makes
  // the server process the requests already sent.
  renderer_->wait_for_gpu(std::chrono::milliseconds(500));
  XSync(dpy_, False);

  const std::filesystem::path artifacts = std::filesystem::path(BORVIX_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(artifacts);
  const std::string shot =
      (artifacts / (GetParam() == X11Present::Auto ? "overlay-x11-shm.png" : "overlay-x11-egl.png")).string();
  // Removing an earlier picture means the existence check can only be met by this run.
  std::filesystem::remove(shot);
  EXPECT_EQ(std::system(("import -window root '" + shot + "' 2>/dev/null").c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(shot));

  auto inside = window_rgb(w, 600, 500);
  EXPECT_EQ(inside, (std::array<int, 3>{200, 500 & 0xff, 600 & 0xff}));
  auto outside = window_rgb(w, 100, 100);
  EXPECT_NEAR(outside[0], 80, 1);  // 200 x 0.4
  EXPECT_NEAR(outside[1], 40, 1);
  EXPECT_NEAR(outside[2], 40, 1);
  auto border = window_rgb(w, 899, 500);  // just inside is the region; 900 is the border
  EXPECT_EQ(border, (std::array<int, 3>{200, 500 & 0xff, 899 & 0xff}));
  auto edge = window_rgb(w, 900, 500);
  // Each channel is the accent times 255: 0.13 gives 33.2, 0.79 gives 201.5 and 0.94 gives 239.7,
  // hence the tolerance of 1.
  EXPECT_NEAR(edge[0], 33, 1);  // accent (0.13, 0.79, 0.94)
  EXPECT_NEAR(edge[1], 201, 1);
  EXPECT_NEAR(edge[2], 240, 1);

  // Move the region: what it left is dimmed again, what it reaches is not.
  scene.regions[0] = Rect{1000, 300, 1400, 700};
  scene.focused_selection = scene.regions[0];
  renderer_->write_overlay_uniforms(overlay, scene);
  // An empty list clears the text written for the previous frame, which would otherwise be drawn
  // again.
  renderer_->write_text(overlay, {});
  ASSERT_TRUE(renderer_->draw_overlay(overlay));
  renderer_->wait_for_gpu(std::chrono::milliseconds(500));
  XSync(dpy_, False);
  auto left_behind = window_rgb(w, 600, 500);
  EXPECT_NEAR(left_behind[0], 80, 1);
  // Green here is 244 x 0.4 = 97.6, so 97 and 98 both pass. A region left undimmed from the
  // previous frame would still read 244.
  EXPECT_NEAR(left_behind[1], (500 & 0xff) * 0.4, 1);
  EXPECT_EQ(window_rgb(w, 1200, 500), (std::array<int, 3>{200, 500 & 0xff, 1200 & 0xff}));

  renderer_->hide_window(overlay);
  XWindowAttributes a{};
  XGetWindowAttributes(dpy_, w, &a);
  EXPECT_EQ(a.map_state, IsUnmapped);
  // Hiding through the renderer also drops the uploaded frame, so a new upload is needed before
  // the window can show a capture again.
  EXPECT_EQ(overlay.frozen, nullptr);
}

// The names become part of the test names, where gtest demands uniqueness. A further X11Present
// value needs its own branch, since anything but Auto is called EglWindow.
INSTANTIATE_TEST_SUITE_P(Paths, X11OverlayPresent, ::testing::Values(X11Present::Auto, X11Present::EglWindow),
                         [](const auto& info) { return info.param == X11Present::Auto ? "SharedMemory" : "EglWindow"; });

}  // namespace
}  // namespace borvix::capture::render
