/*
 * Passes each line to an optional sink, then writes it to standard error with a prefix and
 * newline.
 */
#include "borvix/common/log.hpp"

#include <unistd.h>

#include <atomic>
#include <string>

namespace borvix {

namespace {
std::atomic<LogSink> g_sink{nullptr};
}

void set_log_sink(LogSink sink) { g_sink.store(sink); }

void log_line(std::string_view text) {
  if (auto sink = g_sink.load()) sink(text);
  std::string line;
  // Eight bytes of prefix plus the newline.
  line.reserve(text.size() + 9);
  line.append("borvix: ").append(text).push_back('\n');
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    // A write may take only part of the line, so the loop continues from there.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;  // nowhere to report a failing stderr
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace borvix
