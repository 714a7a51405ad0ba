// A window taken off the screen for a capture is gone from the screen by the
// time the capture is taken: 32 ms after it was reported hidden, as the
// capture thread waits. Also run under a compositor that fades windows out
// (see shell/CMakeLists.txt): the fading picture must not be on the screen.
#include <gtest/gtest.h>

#include "frame_check.hpp"
#include "harness.hpp"
// After gtest: X11 defines None.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace borvix::shell::test {
namespace {

constexpr int kInsideX = 250, kInsideY = 250;  // inside the window at (100,100), 300x200
constexpr int kGroundX = 700, kGroundY = 600;  // bare desktop

unsigned long root_pixel(int x, int y) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

// Whether the X server holds the window unmapped, asked over a connection of
// its own: what GTK has queued but not yet sent does not count.
bool unmapped_on_server(::Window xid) {
  Display* own = XOpenDisplay(nullptr);
  if (!own) return false;
  XWindowAttributes attributes{};
  const bool unmapped = XGetWindowAttributes(own, xid, &attributes) && attributes.map_state == IsUnmapped;
  XCloseDisplay(own);
  return unmapped;
}

struct HideDriver {
  AppHandle* app = nullptr;
  int round = 0;
  bool waiting = false;
  std::vector<bool> answers;
  std::vector<bool> unmapped_at_answer;
  ::Window xid = 0;
  std::vector<unsigned long> at_capture;  // the window's place on the screen, when the capture is taken
  unsigned long ground = 0;
  guint timer = 0;
};

gboolean capture_now(gpointer p) {
  auto* d = static_cast<HideDriver*>(p);
  d->at_capture.push_back(root_pixel(kInsideX, kInsideY));
  d->waiting = false;
  if (++d->round == 2) d->app->request_exit(0);
  d->app->get_window("panel")->show();
  return G_SOURCE_REMOVE;
}

// Waits until the window shows its page, then takes it off the screen.
gboolean drive_hide(gpointer p) {
  auto* d = static_cast<HideDriver*>(p);
  if (d->waiting || root_pixel(kInsideX, kInsideY) != 0xd02020) return G_SOURCE_CONTINUE;
  auto shown = find_shown_view("solid.html");
  if (!shown) return G_SOURCE_CONTINUE;
  d->xid = gdk_x11_window_get_xid(gtk_widget_get_window(shown->window));
  d->ground = root_pixel(kGroundX, kGroundY);
  d->waiting = true;
  bool asked = d->app->get_window("panel")->hide_for_capture([d](bool hidden) {
    d->answers.push_back(hidden);
    d->unmapped_at_answer.push_back(unmapped_on_server(d->xid));
    g_timeout_add(32, capture_now, d);  // the capture thread's wait after the answer
  });
  EXPECT_TRUE(asked);
  return G_SOURCE_CONTINUE;
}

// Shows the panel at (100, 100), 300 by 200, and runs `drive` every 20 ms.
guint show_and_drive(AppHandle& app, GSourceFunc drive, gpointer driver) {
  Window* w = app.get_window("panel");
  w->set_position({100, 100});
  w->set_size({300, 200});
  w->show();
  return g_timeout_add(20, drive, driver);
}

TEST(ShellCaptureHide, TheWindowIsOffTheScreenWhenReportedHidden) {
  Harness h;
  HideDriver driver;
  auto panel = frameless_panel("solid.html");
  panel.transparent = true;
  panel.always_on_top = true;
  auto b = h.builder();
  b.windows({panel});
  b.setup([&](AppHandle& app) -> TextResult<void> {
    driver.app = &app;
    driver.timer = show_and_drive(app, drive_hide, &driver);
    return {};
  });
  EXPECT_EQ(h.run(b, std::chrono::seconds(20)), 0);
  if (driver.timer) g_source_remove(driver.timer);
  // Twice: shown again between, at full opacity, and hidden again.
  EXPECT_EQ(driver.answers, (std::vector<bool>{true, true}));
  // Reported hidden only once the X server has the window unmapped.
  EXPECT_EQ(driver.unmapped_at_answer, (std::vector<bool>{true, true}));
  ASSERT_EQ(driver.at_capture.size(), 2u);
  for (unsigned long pixel : driver.at_capture) EXPECT_EQ(pixel, driver.ground) << std::hex << pixel;
}

struct JoinDriver {
  AppHandle* app = nullptr;
  ::Window xid = 0;
  bool asked = false;
  std::vector<std::pair<int, bool>> answers;  // which request, and whether the server had the window unmapped
  guint timer = 0;
};

void answered(JoinDriver* d, int which, bool hidden) {
  EXPECT_TRUE(hidden) << "request " << which;
  d->answers.emplace_back(which, unmapped_on_server(d->xid));
  if (d->answers.size() == 2) d->app->request_exit(0);
}

// Once the page is drawn, asks for the window to go; a second request comes
// as GTK hides it, before the X server has unmapped it.
gboolean drive_two_hides(gpointer p) {
  auto* d = static_cast<JoinDriver*>(p);
  if (d->asked || root_pixel(kInsideX, kInsideY) != 0xd02020) return G_SOURCE_CONTINUE;
  auto shown = find_shown_view("solid.html");
  if (!shown) return G_SOURCE_CONTINUE;
  d->asked = true;
  d->xid = gdk_x11_window_get_xid(gtk_widget_get_window(shown->window));
  g_signal_connect_swapped(
      shown->window, "hide", G_CALLBACK(+[](JoinDriver* d) {
        EXPECT_TRUE(d->app->get_window("panel")->hide_for_capture([d](bool hidden) { answered(d, 2, hidden); }));
      }),
      d);
  EXPECT_TRUE(d->app->get_window("panel")->hide_for_capture([d](bool hidden) { answered(d, 1, hidden); }));
  return G_SOURCE_CONTINUE;
}

TEST(ShellCaptureHide, ARequestWhileTheWindowGoesWaitsForTheSameUnmap) {
  Harness h;
  JoinDriver driver;
  auto b = h.builder();
  b.windows({frameless_panel("solid.html")});
  b.setup([&](AppHandle& app) -> TextResult<void> {
    driver.app = &app;
    driver.timer = show_and_drive(app, drive_two_hides, &driver);
    return {};
  });
  EXPECT_EQ(h.run(b, std::chrono::seconds(20)), 0);
  if (driver.timer) g_source_remove(driver.timer);
  // Both answered once the X server had unmapped the window, in the order asked.
  EXPECT_EQ(driver.answers, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
}

}  // namespace
}  // namespace borvix::shell::test
