// When the overlay cannot start: a screen it cannot show is refused with a
// sentence, and a renderer that fails half-built leaves none of the GL
// driver's threads behind, also when the real capture thread's first start
// fails and reports it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "borvix/capture/overlay/x11_overlay.hpp"
#include "borvix/capture/render/overlay_renderer.hpp"
#include "borvix/capture/render/x11_overlay.hpp"
#include "borvix/capture/x11_capture_thread.hpp"
#include "borvix/common/log.hpp"
#include "polling.hpp"
#include "private_x_server.hpp"
// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>

using namespace borvix::capture;
using namespace std::chrono_literals;

namespace {

// Threads of this process; a software GL driver runs one or two per core.
int thread_count() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

std::mutex log_mutex;
std::vector<std::string> logged;
void keep_log_line(std::string_view line) {
  std::lock_guard lock(log_mutex);
  logged.emplace_back(line);
}

// Wider than the largest texture the driver takes (16384 on llvmpipe), which
// the renderer finds only after its context, programs and windows exist.
constexpr int kTooWide = 20000;

TEST(OverlayStartupX11, AnEightBitScreenIsRefusedWithASentence) {
  borvix::testing::PrivateXServer server(320, 200, {}, 8);
  ASSERT_FALSE(server.display().empty());
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  auto backend = render::make_x11_overlay_backend(dpy);
  ASSERT_FALSE(backend);
  EXPECT_EQ(message(backend.error()),
            "overlay graphics device: no usable graphics adapter: the screen is set to 8-bit colour, which the "
            "overlay cannot show; set the display to 16, 24 or 30-bit colour");
  XCloseDisplay(dpy);
}

TEST(OverlayStartupX11, ARendererThatFailsToBuildLeavesNoDriverThreads) {
  borvix::testing::PrivateXServer server(640, 480, {});
  ASSERT_FALSE(server.display().empty());
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const int before = thread_count();
  for (int round = 0; round < 2; ++round) {
    auto backend = render::make_x11_overlay_backend(dpy);
    ASSERT_TRUE(backend) << message(backend.error());
    DisplayInfo wide;
    wide.width = kTooWide;
    wide.height = 64;
    wide.id = 3;
    auto renderer = render::OverlayRenderer::build(std::move(*backend), {wide});
    ASSERT_FALSE(renderer);
    EXPECT_NE(message(renderer.error()).find("exceeds the device's maximum 2D texture size"), std::string::npos)
        << message(renderer.error());
    EXPECT_TRUE(borvix::testing::eventually([&] { return thread_count() == before; }, 5s))
        << thread_count() - before << " threads more than before, round " << round;
  }
  XCloseDisplay(dpy);
}

TEST(OverlayStartupX11, TheCaptureThreadReportsAndLogsAFailedStartAndLeavesNoThreads) {
  borvix::testing::PrivateXServer server(kTooWide, 64, {});
  ASSERT_FALSE(server.display().empty());
  setenv("DISPLAY", server.display().c_str(), 1);
  borvix::set_log_sink(keep_log_line);
  const int before = thread_count();

  auto [settings_tx, settings_rx] = borvix::make_channel<CaptureThreadSettings>();
  auto [outcome_tx, outcome_rx] = borvix::make_channel<OverlayOutcome>();
  std::thread thread([rx = std::move(settings_rx), tx = std::move(outcome_tx)]() mutable {
    run_x11_capture_thread(std::move(rx), std::move(tx), make_x11_overlay);
  });
  settings_tx.send(CaptureThreadSettings{"ctrl+alt+j", std::nullopt, {0.1f, 0.8f, 0.9f}, 1.0f, true, false, false});
  std::optional<std::string> failure;
  while (auto outcome = outcome_rx.recv_for(20s)) {
    if (auto* failed = std::get_if<out::OverlayFailed>(&*outcome)) failure = failed->text;
  }
  thread.join();
  borvix::set_log_sink(nullptr);

  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("overlay startup: overlay surface: display ", 0), 0u) << *failure;
  EXPECT_NE(failure->find("20000x64 exceeds the device's maximum 2D texture size"), std::string::npos) << *failure;
  {
    std::lock_guard lock(log_mutex);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "the capture thread stopped: " + *failure), logged.end());
  }
  // The worker ends on its own once the capture thread has let go of it.
  EXPECT_TRUE(borvix::testing::eventually([&] { return thread_count() == before; }, 5s))
      << thread_count() - before << " threads more than before";
}

}  // namespace
