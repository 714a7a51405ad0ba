#include "display_loss.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "borvix/common/log.hpp"
#include "gtk_app.hpp"

namespace borvix::shell::gtk {

namespace {

std::atomic<GtkApp*> g_app{nullptr};
std::atomic<bool> g_reported{false};

int on_display_lost(Display*) {
  if (!g_reported.exchange(true)) log_line("the connection to the X server was lost");
  // Every thread that finds the loss gets here; the first runs the exit work,
  // the others wait for it, and each then ends the process.
  if (GtkApp* app = g_app.load(std::memory_order_acquire)) app->send_exit(1);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void watch_display_loss(GtkApp* app) {
  g_app.store(app, std::memory_order_release);
  XSetIOErrorHandler(on_display_lost);
}

void forget_display_loss(GtkApp* app) {
  GtkApp* expected = app;
  g_app.compare_exchange_strong(expected, nullptr);
}

}  // namespace borvix::shell::gtk
