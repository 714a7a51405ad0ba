#pragma once
// The environment the shell's web views need, set once per process.

namespace borvix::shell {

// Sets the variables WebKit and its helper processes read, keeping any value
// the user set. Call it first thing in main, before any thread starts:
// setenv is not safe while another thread reads the environment.
void prepare_process_environment();

}  // namespace borvix::shell
