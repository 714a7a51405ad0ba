#pragma once
// The fixed block of diagnostics a bug report carries: version, build,
// platform, service address, account state and hotkey. It says whether a
// token is set, never the token.
#include <string>

namespace borvix::app {

// Six lines joined by "\n", no line break after the last.
std::string report_diagnostics_text();

}  // namespace borvix::app
