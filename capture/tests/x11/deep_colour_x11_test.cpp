// Screens of other colour depths than 24 bits, on Xvfb servers of the test's
// own: 30 bits (10 a channel) and 16 bits (5, 6, 5). A pattern of the screen's
// own pixel values comes back from a capture as the nearest 8-bit colours, and
// the overlay shows its frame in the window's own format.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "borvix/capture/render/x11_overlay.hpp"
#include "private_x_server.hpp"
#include "x11/xcb_capture_backend.hpp"
// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include "x11_test_support.hpp"

using namespace borvix::capture;
using namespace borvix::capture::testing;

namespace {

constexpr int kWidth = 640, kHeight = 480;

// One channel of the screen's visual: where it lies and its largest value.
struct Field {
  unsigned long mask;
  int shift;
  unsigned long max;
  explicit Field(unsigned long m) : mask(m), shift(__builtin_ctzl(m)), max(m >> __builtin_ctzl(m)) {}
  unsigned long get(unsigned long pixel) const { return (pixel & mask) >> shift; }
  unsigned long put(unsigned long value) const { return value << shift; }
  // The nearest 8-bit value of a field value, and the reverse.
  int to8(unsigned long value) const { return static_cast<int>(std::lround(value * 255.0 / max)); }
  unsigned long from8(int value) const { return static_cast<unsigned long>(std::lround(value * double(max) / 255.0)); }
};

struct ScreenFields {
  Field red, green, blue;
  explicit ScreenFields(Visual* v) : red(v->red_mask), green(v->green_mask), blue(v->blue_mask) {}
};

// The pattern in field values: every value of each channel occurs, odd ones
// too, where rounding and cutting off differ.
unsigned long native_red(const Field& f, int x, int y) {
  return static_cast<unsigned long>(x * 37 + y * 11) % (f.max + 1);
}
unsigned long native_green(const Field& f, int x, int y) {
  return static_cast<unsigned long>(x * 5 + y * 29) % (f.max + 1);
}
unsigned long native_blue(const Field& f, int x, int y) {
  return static_cast<unsigned long>(x * 13 + y * 3) % (f.max + 1);
}

// An override-redirect window at (x, y) showing the pattern in the screen's own format.
class NativePatternWindow {
 public:
  NativePatternWindow(Display* dpy, int x, int y, int width, int height)
      : dpy_(dpy), x_(x), y_(y), width_(width), height_(height) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &attrs);
    XMapRaised(dpy_, window_);
    Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
    const ScreenFields f(visual);
    XImage* image =
        XCreateImage(dpy_, visual, DefaultDepth(dpy_, DefaultScreen(dpy_)), ZPixmap, 0, nullptr, width, height, 32, 0);
    image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line) * height, 1));
    for (int py = 0; py < height; ++py)
      for (int px = 0; px < width; ++px)
        XPutPixel(image, px, py,
                  f.red.put(native_red(f.red, px, py)) | f.green.put(native_green(f.green, px, py)) |
                      f.blue.put(native_blue(f.blue, px, py)));
    XPutImage(dpy_, window_, DefaultGC(dpy_, DefaultScreen(dpy_)), image, 0, 0, 0, 0, width, height);
    XDestroyImage(image);
    XSync(dpy_, False);
  }
  ~NativePatternWindow() {
    XDestroyWindow(dpy_, window_);
    XSync(dpy_, False);
  }

  // Where a B,G,R,A frame of the whole screen first differs from the pattern's nearest 8-bit colours.
  std::string mismatch(const CapturedFrame& frame) const {
    const ScreenFields f(DefaultVisual(dpy_, DefaultScreen(dpy_)));
    for (int py = 0; py < height_; ++py) {
      for (int px = 0; px < width_; ++px) {
        const std::uint8_t* p = frame.pixels.data() + (y_ + py) * frame.stride + 4ull * (x_ + px);
        const int want[4] = {f.blue.to8(native_blue(f.blue, px, py)), f.green.to8(native_green(f.green, px, py)),
                             f.red.to8(native_red(f.red, px, py)), 255};
        for (int c = 0; c < 4; ++c) {
          if (p[c] != want[c]) {
            return "pixel " + std::to_string(px) + "," + std::to_string(py) + " channel " + std::to_string(c) + " is " +
                   std::to_string(p[c]) + ", not " + std::to_string(want[c]);
          }
        }
      }
    }
    return {};
  }

 private:
  Display* dpy_;
  Window window_;
  int x_, y_, width_, height_;
};

class DeepScreen : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.display().empty()) << "Xvfb would not start at depth " << GetParam();
    dpy_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(dpy_, nullptr);
    ASSERT_EQ(DefaultDepth(dpy_, DefaultScreen(dpy_)), GetParam());
  }
  void TearDown() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }

  borvix::testing::PrivateXServer server_{kWidth, kHeight, {"+extension", "MIT-SHM"}, GetParam()};
  Display* dpy_ = nullptr;
};

TEST_P(DeepScreen, CapturesComeBackAsTheNearestEightBitColours) {
  const NativePatternWindow pattern(dpy_, 40, 30, 300, 200);
  auto backend = x11::XcbCaptureBackend::connect(server_.display().c_str());
  ASSERT_TRUE(backend) << message(backend.error());
  auto displays = (*backend)->enumerate_displays();
  ASSERT_TRUE(displays) << message(displays.error());
  const CaptureDisplay& display = displays->front();

  // Through the worker, which keeps a shared-memory session for the display;
  // then through that road alone and through plain GetImage.
  SessionMap sessions;
  const CapturedFrame worker = capture_through_worker(**backend, display.info.id, &sessions);
  ASSERT_EQ(worker.pixel_size(), (PixelSize{kWidth, kHeight}));
  EXPECT_EQ(pattern.mismatch(worker), "");
  EXPECT_EQ(sessions.count(display.info.id), 1u) << "the worker fell back to GetImage";
  auto grabber = (*backend)->open_grabber(display);
  ASSERT_TRUE(grabber) << message(grabber.error());
  EXPECT_EQ((*grabber)->format_name(), "Bgra8");
  auto shm = (*grabber)->grab(std::chrono::milliseconds(16));
  ASSERT_TRUE(shm) << message(shm.error());
  CapturedFrame grabbed;
  grabbed.stride = shm->stride;
  grabbed.pixels = std::move(shm->pixels);
  EXPECT_EQ(pattern.mismatch(grabbed), "");

  auto plain = (*backend)->fallback_grab(display.info, display.monitor);
  ASSERT_TRUE(plain) << message(plain.error());
  CapturedFrame got;
  got.stride = plain->stride;
  got.pixels = std::move(plain->pixels);
  EXPECT_EQ(pattern.mismatch(got), "");
}

class DeepOverlay : public DeepScreen {
 protected:
  // The field values of one pixel of a window, read back from the server.
  unsigned long window_pixel(Window w, int x, int y) {
    XImage* image = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
};

TEST_P(DeepOverlay, TheFrameIsShownInTheWindowsOwnFormat) {
  for (const render::X11Present present : {render::X11Present::Auto, render::X11Present::EglWindow}) {
    SCOPED_TRACE(present == render::X11Present::Auto ? "shared memory" : "EGL window");
    auto backend = render::make_x11_overlay_backend(dpy_, present);
    ASSERT_TRUE(backend) << message(backend.error());
    DisplayInfo d;
    d.width = kWidth;
    d.height = kHeight;
    d.id = 9;
    d.primary = true;
    auto renderer = render::OverlayRenderer::build(std::move(*backend), {d});
    ASSERT_TRUE(renderer) << message(renderer.error());
    render::DisplayWindow& overlay = (*renderer)->windows.front();

    // Blue runs with x, green with y, red stays: every 8-bit value of two channels occurs.
    const std::uint64_t stride = 4ull * kWidth;
    std::vector<std::uint8_t> frame(stride * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = &frame[y * stride + 4ull * x];
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = 201;
        p[3] = 255;
      }
    ASSERT_TRUE((*renderer)->upload_frame(overlay, frame, stride, kWidth, kHeight));
    render::OverlayScene scene;
    scene.region_count = 1;
    scene.regions[0] = render::Rect{0, 0, 320, 300};
    scene.focused_selection = scene.regions[0];
    scene.border_width = 2;
    scene.cursor_viewport = {320, 300, kWidth, kHeight};
    (*renderer)->write_overlay_uniforms(overlay, scene);
    (*renderer)->write_text(overlay, {});
    overlay.window->show();
    const Window w = overlay.window->native_id();
    for (XEvent e;;) {
      XNextEvent(dpy_, &e);
      if (e.type == MapNotify && e.xmap.window == w) break;
    }
    ASSERT_TRUE((*renderer)->draw_overlay(overlay));
    (*renderer)->wait_for_gpu(std::chrono::milliseconds(1000));
    XSync(dpy_, False);

    const ScreenFields f(DefaultVisual(dpy_, DefaultScreen(dpy_)));
    // Inside the region the frame is undimmed. A channel of 8 bits or more
    // reads back as the frame's own value; a narrower one within a step of
    // its precision. The shared-memory path writes the nearest field value;
    // the driver's copy into an EGL window may cut off instead.
    auto expect_channel = [&](const Field& field, unsigned long pixel, int want, int x, int y) {
      const unsigned long got = field.get(pixel);
      if (field.max >= 255) {
        ASSERT_EQ(field.to8(got), want) << x << "," << y << " field value " << got;
      } else {
        ASSERT_NEAR(field.to8(got), want, 255.0 / field.max) << x << "," << y;
      }
      if (present == render::X11Present::Auto) {
        ASSERT_EQ(got, field.from8(want)) << x << "," << y;
      }
    };
    for (int y = 0; y < 298; y += 7) {
      for (int x = 0; x < 318; x += 5) {
        const unsigned long p = window_pixel(w, x, y);
        expect_channel(f.blue, p, x & 0xff, x, y);
        expect_channel(f.green, p, y & 0xff, x, y);
        expect_channel(f.red, p, 201, x, y);
      }
    }
    // Outside it, dimmed to 0.4, within a step of the field's precision.
    const unsigned long dimmed = window_pixel(w, 500, 400);
    EXPECT_NEAR(f.blue.to8(f.blue.get(dimmed)), 0.4 * (500 & 0xff), 255.0 / f.blue.max + 1);
    EXPECT_NEAR(f.green.to8(f.green.get(dimmed)), 0.4 * (400 & 0xff), 255.0 / f.green.max + 1);
    EXPECT_NEAR(f.red.to8(f.red.get(dimmed)), 0.4 * 201, 255.0 / f.red.max + 1);
    (*renderer)->hide_window(overlay);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepScreen, ::testing::Values(30, 16),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });
INSTANTIATE_TEST_SUITE_P(Depths, DeepOverlay, ::testing::Values(30, 16),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

}  // namespace
