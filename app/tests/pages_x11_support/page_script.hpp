#pragma once
// Reading a page's state in a real web view, for the display suites: a script
// evaluated once, or again every 50 ms until it holds. Main thread.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace borvix::app {

// Hands `done` the script's value as text, or nothing when the page could not answer.
void evaluate_page(WebKitWebView* view, const std::string& script,
                   std::function<void(std::optional<std::string>)> done);

// Hands `done` true once `script` yields true, or false when `limit` passes first.
void await_page(WebKitWebView* view, std::string script, std::chrono::milliseconds limit,
                std::function<void(bool)> done);

}  // namespace borvix::app
