/* The names of the threads the process has at this moment, comma-separated,
   from /proc; for the preloaded probes' logs. */
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static size_t thread_names(char* out, size_t room) {
  size_t used = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  for (struct dirent* e = readdir(dir); e; e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char path[300], name[32] = "";
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    if (n <= 0) continue;
    name[n] = '\0';
    name[strcspn(name, "\n")] = '\0';
    int w = snprintf(out + used, room - used, "%s%s", used ? "," : "", name);
    if (w < 0 || (size_t)w >= room - used) break;
    used += (size_t)w;
  }
  closedir(dir);
  return used;
}
