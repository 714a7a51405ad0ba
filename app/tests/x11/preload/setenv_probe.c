/* Preloaded into the program under test: each setenv call appends one line
   "PID NAME THREAD-NAMES" to the file named by BORVIX_SETENV_LOG, listing the
   names of the threads the process had at that moment, then sets the variable. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "thread_names.h"

int setenv(const char* name, const char* value, int overwrite) {
  int (*real)(const char*, const char*, int) = (int (*)(const char*, const char*, int))dlsym(RTLD_NEXT, "setenv");
  const char* log = getenv("BORVIX_SETENV_LOG");
  if (log && name) {
    char names[1024] = "", line[1200];
    thread_names(names, sizeof names);
    int len = snprintf(line, sizeof line, "%d %s %s\n", (int)getpid(), name, names);
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0 && len > 0) (void)!write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    if (fd >= 0) close(fd);
  }
  return real(name, value, overwrite);
}
