#pragma once
// Driving the real capture thread on the session's X server: starting it as
// the app does, and watching its overlay windows come and go.
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include "borvix/capture/inbox.hpp"
#include "borvix/capture/overlay/x11_overlay.hpp"
#include "borvix/capture/x11_capture_thread.hpp"
// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include "x11_test_support.hpp"

namespace borvix::capture::testing {

using namespace std::chrono_literals;

// Watches the root window for override-redirect windows being mapped and unmapped.
struct MapWatcher {
  Display* dpy = XOpenDisplay(nullptr);
  MapWatcher() {
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
  }
  ~MapWatcher() { XCloseDisplay(dpy); }
  // Waits for a MapNotify (or UnmapNotify) of an override-redirect window.
  std::optional<Window> wait(int type, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == type && type == MapNotify && e.xmap.override_redirect) return e.xmap.window;
        if (e.type == type && type == UnmapNotify) return e.xunmap.window;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(left.count()));
    }
  }
};

// A capture thread on its own connection, as the app runs it, with the
// app's ends of its channels. It lives for the rest of the process.
struct CaptureThreadLink {
  borvix::Sender<CaptureThreadSettings> settings;
  OutcomeReceiver outcomes;
};

// The accent the thread is started with, R, G, B.
inline constexpr std::array<float, 3> kTestAccent{0.1f, 0.8f, 0.9f};

inline void start_capture_thread(const char* hotkey, CaptureThreadLink& link, float ui_scale = 1.1f) {
  auto [settings_tx, settings_rx] = borvix::make_channel<CaptureThreadSettings>();
  auto [outcome_tx, outcome_rx] = borvix::make_channel<OverlayOutcome>();
  std::thread([rx = std::move(settings_rx), tx = std::move(outcome_tx)]() mutable {
    run_x11_capture_thread(std::move(rx), std::move(tx), make_x11_overlay);
  }).detach();
  settings_tx.send(CaptureThreadSettings{hotkey, std::nullopt, kTestAccent, ui_scale, true, false, false});
  link = CaptureThreadLink{std::move(settings_tx), std::move(outcome_rx)};
  auto bound = link.outcomes.recv_for(10s);
  ASSERT_TRUE(bound);
  ASSERT_TRUE(std::holds_alternative<out::HotkeyBound>(*bound))
      << (std::holds_alternative<out::OverlayFailed>(*bound) ? std::get<out::OverlayFailed>(*bound).text : "");
}

}  // namespace borvix::capture::testing
