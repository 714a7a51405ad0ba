#pragma once
// What sign-in needs of subsystems it cannot link to directly: the
// account-change broadcast (settings) and opening an address in the browser
// (desktop). app/main fills these once at start-up; an empty hook is a step
// whose subsystem is not in this build, and is skipped.
#include <functional>
#include <string>

#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

struct SignInHooks {
  // Tells the settings window and the capture thread that the account changed.
  std::function<void(shell::AppHandle&)> broadcast_account_change;
  // Opens a web address in the user's browser; an error text on failure.
  std::function<TextResult<void>(const std::string& url)> open_url;
};

// Replaces the hooks (start-up, tests).
void set_sign_in_hooks(SignInHooks hooks);
SignInHooks sign_in_hooks();

// The account-change broadcast, when the settings side provides it.
void broadcast_account_change(shell::AppHandle& app);

}  // namespace borvix::app
