#pragma once
// What sign-in needs of a subsystem it cannot link to directly: opening an
// address in the browser (desktop). app/main fills it once at start-up; an
// empty hook answers that no browser is available.
#include <functional>
#include <string>

#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

struct SignInHooks {
  // Opens a web address in the user's browser; an error text on failure.
  std::function<TextResult<void>(const std::string& url)> open_url;
};

// Replaces the hooks (start-up, tests).
void set_sign_in_hooks(SignInHooks hooks);
SignInHooks sign_in_hooks();

}  // namespace borvix::app
