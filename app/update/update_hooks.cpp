#include "app/update/update_hooks.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "borvix/build_settings.hpp"
#include "borvix/shell/builder.hpp"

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
  return s;
}

std::optional<std::filesystem::path> own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

// The arguments this process was started with, from /proc/self/cmdline.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < all.size()) args.push_back(all.substr(start));
  return args;
}

TextResult<void> exec_again(shell::AppHandle&, const std::filesystem::path& executable) {
  auto args = own_arguments();
  if (args.empty()) args.push_back(executable.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Every descriptor the shell opens is close-on-exec, so the new process
  // claims the single instance afresh.
  ::execv(executable.c_str(), argv.data());
  return fail(std::string("could not restart Borvix: ") + std::strerror(errno));
}

}  // namespace

UpdateHooks default_update_hooks() { return UpdateHooks{settings_of, own_executable, exec_again}; }

void set_update_hooks(UpdateHooks hooks) {
  std::lock_guard lock(hooks_mutex());
  hooks_slot() = std::move(hooks);
}

UpdateHooks update_hooks() {
  std::lock_guard lock(hooks_mutex());
  return hooks_slot();
}

}  // namespace borvix::app
