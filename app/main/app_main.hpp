#pragma once
// The body of the process: installs the stack-overflow report, claims the
// identity, starts the capture thread early, assembles the shell, builds its
// configuration on a thread with an 8 MiB stack, builds the application and
// runs the event loop. It never returns: the process ends inside it with the
// exit request's code (0 after "Quit Borvix" or a termination signal), 1 when
// the application or its setup fails, 101 when the configuration cannot be
// built, and 0 in a later launch, which hands its arguments over.
namespace borvix::app {

int app_main(int argc, char** argv);

}  // namespace borvix::app
