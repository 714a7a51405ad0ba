#pragma once
// The script every page gets at document start: the one global object the
// pages reach the app through.
#include <string>

namespace borvix::shell::gtk {

// `key` is this run's invoke key (hex digits only).
std::string bridge_script(const std::string& key);

// Source of the function the shell calls (with arguments `event` and `payload`,
// the payload as JSON text) to hand an event to the page.
inline constexpr const char* kDispatchFunction = "const b = window.__BORVIX__; if (b) b.__dispatch(event, payload);";

}  // namespace borvix::shell::gtk
