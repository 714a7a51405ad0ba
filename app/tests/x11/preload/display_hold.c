/* Preloaded into the program under test: the capture thread's first look at
   the displays waits until something is written to the FIFO named by
   BORVIX_HOLD_DISPLAYS. A test can so end the X server while the start-up
   goes on, and have the capture thread meet the loss when the test says,
   rather than whenever its own start happens to touch the server. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/randr.h>

typedef xcb_randr_get_monitors_cookie_t (*GetMonitors)(xcb_connection_t*, xcb_window_t, uint8_t);

xcb_randr_get_monitors_cookie_t xcb_randr_get_monitors(xcb_connection_t* c, xcb_window_t window, uint8_t get_active) {
  static int held = 0;
  char name[17] = "";
  prctl(PR_GET_NAME, name);
  const char* fifo = getenv("BORVIX_HOLD_DISPLAYS");
  if (fifo && !held && strcmp(name, "borvix-overlay") == 0) {
    held = 1;
    /* Opening for reading waits for the test to open it for writing. */
    int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char word[8];
      (void)!read(fd, word, sizeof word);
      close(fd);
    }
  }
  GetMonitors real = (GetMonitors)dlsym(RTLD_NEXT, "xcb_randr_get_monitors");
  return real(c, window, get_active);
}
