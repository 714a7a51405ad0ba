#include "app/signin/sign_in_hooks.hpp"

#include <mutex>

namespace borvix::app {
namespace {
std::mutex g_mutex;
SignInHooks g_hooks;
}  // namespace

void set_sign_in_hooks(SignInHooks hooks) {
  std::lock_guard lock(g_mutex);
  g_hooks = std::move(hooks);
}

SignInHooks sign_in_hooks() {
  std::lock_guard lock(g_mutex);
  return g_hooks;
}

void broadcast_account_change(shell::AppHandle& app) {
  auto hooks = sign_in_hooks();  // copied, so no lock is held while it runs
  if (hooks.broadcast_account_change) hooks.broadcast_account_change(app);
}

}  // namespace borvix::app
