#pragma once
// The script every page gets at document start: the one global object the
// pages reach the app through.
#include <string>

namespace borvix::shell::gtk {

// `key` is this run's invoke key (hex digits only).
std::string bridge_script(const std::string& key);

// Sources of the functions the shell calls in a page: to hand it the answer to
// a call its reply said was owed (arguments `call`, `ok` (1 or 0) and
// `payload`, the value as JSON text or the error's text), and an event (arguments `event` and
// `payload`, the payload as JSON text).
inline constexpr const char* kSettleFunction = "const b = window.__BORVIX__; if (b) b.__settle(call, ok, payload);";
inline constexpr const char* kDispatchFunction = "const b = window.__BORVIX__; if (b) b.__dispatch(event, payload);";

}  // namespace borvix::shell::gtk
