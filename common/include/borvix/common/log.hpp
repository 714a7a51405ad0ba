#pragma once
// Diagnostics: one line on standard error beginning "borvix: ", no level, no
// timestamp. The line is written with a single write so threads never interleave.
#include <fmt/format.h>
#include <string_view>

namespace borvix {

void log_line(std::string_view text);

template <class... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
  log_line(fmt::format(f, std::forward<Args>(args)...));
}

// Tests capture what was logged; the sink sees the text without the prefix.
using LogSink = void (*)(std::string_view line);
void set_log_sink(LogSink sink);

}  // namespace borvix
