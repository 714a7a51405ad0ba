#pragma once
// Starting a helper program that says on standard output, with its first
// number, that it is ready and where (a port, a display), and ending it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace borvix::testing {

struct ReadyProcess {
  pid_t pid = -1;    // -1 when it could not start
  long number = -1;  // -1 when it ended before printing one
};

// `argv[0]` is looked up on PATH unless it holds a slash; standard error goes
// to /dev/null when `quiet`.
ReadyProcess start_ready_process(std::vector<std::string> argv, bool quiet = false);

// Sends the signal and reaps the process; nothing when `pid` is not positive.
void end_process(pid_t pid, int signal);

}  // namespace borvix::testing
