#pragma once
#include "borvix/common/result.hpp"
#include <string>

namespace borvix::app {

// Hands a URI to the desktop's default handler through GIO; never a shell.
TextResult<void> open_uri_with_desktop(const std::string& uri);

}  // namespace borvix::app
