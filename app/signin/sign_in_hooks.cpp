/*
 * Keeps one process-wide set of hooks behind a mutex; readers receive a copy and call it unlocked.
 */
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

}  // namespace borvix::app
