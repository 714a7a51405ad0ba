#include <X11/Xlib.h>

#include "app/main/app_main.hpp"
#include "borvix/common/thread_pool.hpp"

int main(int argc, char** argv) {
  // Several threads open their own X connections (GTK, the capture thread
  // and its worker); Xlib must know before any of them does.
  XInitThreads();
  borvix::set_thread_name("main");
  return borvix::app::app_main(argc, argv);
}
