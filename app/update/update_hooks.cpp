#include "app/update/update_hooks.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/exit_path.hpp"
#include "app/core/own_executable.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/client/service_client.hpp"
#include "borvix/shell/builder.hpp"
#include "borvix/shell/process_environment.hpp"

namespace borvix::app {

namespace {

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}

UpdateHooks& hooks_slot() {
  static UpdateHooks h = default_update_hooks();
  return h;
}

UpdaterSettings settings_of(shell::AppHandle& app) {
  UpdaterSettings s;
  if (auto config = app.try_state<shell::UpdaterConfig>()) {
    s.endpoint = config->endpoint;
    s.public_key = config->public_key;
  } else {
    s.endpoint = build::update_endpoint;
    s.public_key = build::update_public_key;
  }
  s.current_version = build::version;
  s.loopback_http = client::is_loopback_url(build::api_base_url) ? LoopbackHttp::Allowed : LoopbackHttp::Refused;
  return s;
}

// The new version starts as a plain launch: this run's arguments (a capture
// request, a sign-in link with its token) were this run's to act on. First
// the exit work of a normal exit, so nothing of the open conversation is lost
// and no proxy is left behind.
TextResult<void> restart_program(shell::AppHandle& app, const std::filesystem::path& executable) {
  run_exit_work(app);
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};
  // It sets up its helpers' environment itself, as any start does.
  auto environment = shell::environment_for_other_programs();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Every descriptor the shell opens is close-on-exec, so the new process
  // claims the single instance afresh.
  ::execve(program.c_str(), argv, envp.data());
  return fail(std::string("could not restart Borvix: ") + std::strerror(errno));
}

}  // namespace

UpdateHooks default_update_hooks() { return UpdateHooks{settings_of, own_executable_path, restart_program}; }

void set_update_hooks(UpdateHooks hooks) {
  std::lock_guard lock(hooks_mutex());
  hooks_slot() = std::move(hooks);
}

UpdateHooks update_hooks() {
  std::lock_guard lock(hooks_mutex());
  return hooks_slot();
}

}  // namespace borvix::app
