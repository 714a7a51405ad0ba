/*
 * Shell and polling helpers that block the calling thread until the command ends or the condition
 * is settled.
 */
#include "polling.hpp"

#include <cstdio>
#include <thread>

namespace borvix::testing {

std::string sh(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(step);
  }
  // One last check after the deadline catches a change during the final sleep, and means a zero
  // limit still asks once.
  return ready();
}

}  // namespace borvix::testing
