/* Preloaded into the program under test: each time libXau has to build the
   authority file's name itself (XAUTHORITY unset), which it does in one static
   buffer, appends "PID XauFileName THREAD-NAMES" to the file named by BORVIX_XAU_LOG,
   listing the names of the threads the process had at that moment. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "thread_names.h"

char* XauFileName(void) {
  char* (*real)(void) = (char* (*)(void))dlsym(RTLD_NEXT, "XauFileName");
  const char* log = getenv("BORVIX_XAU_LOG");
  if (log && getenv("XAUTHORITY") == NULL) {
    char names[1024] = "", line[1100];
    thread_names(names, sizeof names);
    int len = snprintf(line, sizeof line, "%d XauFileName %s\n", (int)getpid(), names);
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0 && len > 0) (void)!write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    if (fd >= 0) close(fd);
  }
  return real ? real() : NULL;
}
