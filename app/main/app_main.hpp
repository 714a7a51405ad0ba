#pragma once
// The body of the process: claims the identity, starts the capture thread
// early, assembles the shell, builds its configuration on a thread with an
// 8 MiB stack, builds the application and runs the event loop. Returns the
// process's exit code: 0 after "Quit Borvix", 1 when the application cannot
// be built, 101 when its configuration cannot.
namespace borvix::app {

int app_main(int argc, char** argv);

}  // namespace borvix::app
