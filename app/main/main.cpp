#include <X11/Xlib.h>

#include "app/main/app_main.hpp"
#include "borvix/common/thread_pool.hpp"
#include "borvix/shell/process_environment.hpp"

int main(int argc, char** argv) {
  borvix::shell::prepare_process_environment();
  // Several threads open their own X connections (GTK, the capture thread
  // and its worker); Xlib must know before any of them does.
  XInitThreads();
  borvix::set_thread_name("main");
  return borvix::app::app_main(argc, argv);
}
