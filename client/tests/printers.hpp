#pragma once
// Readable failure output for the client's error values.
#include <ostream>

#include "borvix/client/errors.hpp"

namespace borvix::client {
inline void PrintTo(const ClientError& e, std::ostream* os) { *os << '"' << message(e) << '"'; }
inline void PrintTo(const ApiError& e, std::ostream* os) {
  *os << api_error_code_name(e.code) << ": " << e.message << (e.upgrade ? " (upgrade)" : "");
}
}  // namespace borvix::client
