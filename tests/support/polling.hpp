#pragma once
// For tests that drive other programs: run a shell command, and ask again
// until something holds (the other program gives no signal to wait on).
#include <chrono>
#include <functional>
#include <string>

namespace borvix::testing {

// Runs a shell command and returns its standard output.
std::string sh(const std::string& command);

// Asks again until `ready` holds or `limit` passes.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(50));

}  // namespace borvix::testing
