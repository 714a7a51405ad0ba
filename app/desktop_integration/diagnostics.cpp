/*
 * Gathers the diagnostics text from build constants, the environment, stored settings and the
 * sign-in state. The account and hotkey lines come from helpers that return the first case that
 * applies, so the order of their tests is their priority. The state is asked for again on each
 * call, not kept here.
 */
#include "app/desktop_integration/diagnostics.hpp"

#include <fmt/format.h>

#include "app/core/first_run_seeds.hpp"
#include "app/core/settings_store.hpp"
#include "app/signin/token.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/common/env.hpp"

namespace borvix::app {

namespace {

#if defined(__x86_64__)
// Chosen by the compiler's target, so it names the architecture the program was built for.
constexpr const char* kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#elif defined(__i386__)
constexpr const char* kArchitecture = "x86";
#else
constexpr const char* kArchitecture = "unknown";
#endif

std::string account_state() {
  // A development token hides the sign-in state. Refusal is tested before the plain signed-in
  // case, so that a refused token is not reported as working.
  if (uses_development_token()) return "development token";
  if (token_is_refused()) return "signed in, but the proxy refuses the token";
  // Only a usable token signs in: one holding control characters is passed over.
  if (current_sign_in_token()) return "signed in";
  return "signed out";
}

std::string hotkey_text() {
  // The environment outranks the stored file, which outranks the default. This is the configured
  // hotkey, which can differ from the one bound at the moment.
  if (auto forced = env_nonempty("BORVIX_HOTKEY")) return *forced;
  if (auto stored = read_config_file("hotkey")) return *stored;
  return kDefaultHotkey;
}

}  // namespace

std::string report_diagnostics_text() {
  return fmt::format("Borvix: v{}\nBuild: release\nPlatform: linux {}\nProxy: {}\nAccount: {}\nHotkey: {}",
                     build::version, kArchitecture, client::api_base_url(), account_state(), hotkey_text());
}

}  // namespace borvix::app
