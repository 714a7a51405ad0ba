#pragma once
// The body of the process: claims the identity, starts the capture thread
// early, assembles the shell, builds its configuration on a thread with an
// 8 MiB stack, builds the application and runs the event loop. Once the loop
// has run, the process ends inside this call with the exit request's code (0
// after "Quit Borvix"); it returns only 1 when the application cannot be
// built and 101 when its configuration cannot. A later launch ends with 0
// inside the build.
namespace borvix::app {

int app_main(int argc, char** argv);

}  // namespace borvix::app
