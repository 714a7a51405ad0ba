#pragma once
// The environment the shell's web views need, set once per process.
#include <string>
#include <vector>

namespace borvix::shell {

// Sets the variables WebKit and its helper processes read, keeping any value
// the user set. Call it first thing in main, before any thread starts:
// setenv is not safe while another thread reads the environment.
void prepare_process_environment();

// The variables it set for the helper processes alone (the web processes):
// programs opened for the user, and this program started again, get the
// environment without them.
const std::vector<std::string>& helper_only_variables();

// This process's environment without `helper_only_variables`, as
// "NAME=value" entries, for starting a program that is not one of our helpers.
std::vector<std::string> environment_for_other_programs();

}  // namespace borvix::shell
