#include "app/main/app_main.hpp"

#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "app/core/command_table.hpp"
#include "app/core/exit_path.hpp"
#include "app/core/settings_store.hpp"
#include "app/core/setup.hpp"
#include "app/core/shell_configuration.hpp"
#include "app/core/window_lifecycle.hpp"
#include "app/main/commands.hpp"
#include "app/main/test_hooks.hpp"
#include "app/main/wiring.hpp"
#include "borvix/capture/capture_thread.hpp"
#include "borvix/common/heap.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/stack_overflow.hpp"
#include "borvix/shell/builder.hpp"
#include "borvix/shell/ui_assets.hpp"

namespace borvix::app {

namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

struct ConfigJob {
  shell::AssetTable assets;
  std::optional<AppContext> context;
};

void* build_context_on_thread(void* raw) {
  auto* job = static_cast<ConfigJob*>(raw);
  try {
    job->context = build_app_context(std::move(job->assets));
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

// Runs the configuration on a thread of its own with an 8 MiB stack; the main
// thread keeps its default stack.
std::optional<AppContext> build_context_off_main(shell::AssetTable assets) {
  ConfigJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

// Every way out of the process ends it at once: the capture thread started
// early keeps running, and exit's static destructors would pull process-wide
// state out from under it.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// A later launch ends inside the shell's build through exit(0); while the
// build runs, that exit is made immediate too.
std::atomic<int> g_quick_exit_code{-1};

void end_at_once_during_build() {
  const int code = g_quick_exit_code.load();
  if (code >= 0) end_process(code);
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

}  // namespace

int app_main(int argc, char** argv) {
  install_stack_overflow_handler();

  // 1. Identity: the program name (and so the WM class) the .desktop file matches.
  g_set_prgname(kAppIdentifier);
  return_large_blocks_on_free();

  // The subsystems' hooks, before any of their threads starts.
  wire_subsystems();

  // 2. The capture thread early, so the first capture need not wait.
  if (auto started = capture::start_capture_thread(); !started)
    logf("could not start the capture thread early: {}", started.error());

  // The table never changes once the loop runs; it lives as long as the process.
  static CommandTable commands;
  register_all_commands(commands);

  // 8. The configuration, off the main thread.
  auto context = build_context_off_main(shell::AssetTable::from_embedded(embedded::ui_assets()));
  if (!context) {
    log_line("building the app's configuration failed");
    end_process(101);
  }

  // 3-7. The shell with its plug-ins, the command handler and setup.
  shell::ShellBuilder builder(context->identifier);
  builder.plugin_single_instance([](shell::AppHandle& app, const shell::LaunchRequest& request) {
#ifdef BORVIX_TEST_HOOKS
           if (handle_test_launch(app, request)) return;
#endif
           handle_launch_arguments(app, request);
         })
      .plugin_deep_link(context->schemes)
      .plugin_updater(context->updater)
      .invoke_handler([](shell::AppHandle& app, shell::InvokeRequest request) {
        // A name that is no command is left to the bridge, which refuses it.
        (void)commands.invoke(app, request);
      })
      .setup([setup_context = SetupContext{arguments(argc, argv), capture::start_capture_thread}](
                 shell::AppHandle& app) { return setup_app(app, setup_context); })
      .windows(context->windows)
      .assets(std::move(context->assets))
      .access(std::move(context->access))
      .default_icon(context->icon);

  // 9. A later launch hands its arguments over and ends here with 0.
  std::atexit(end_at_once_during_build);
  g_quick_exit_code = 0;
  auto app = builder.build(argc, argv);
  g_quick_exit_code = -1;
  if (!app) {
    std::fprintf(stderr, "borvix failed to start: %s\n", std::string(shell::message(app.error())).c_str());
    end_process(1);
  }

  // 10. The loop; the exit work runs on its exit event, and the shell has
  // released the identifier and its windows when it returns. The process ends
  // here at once: the capture thread, the events thread and the runtime's
  // workers end with it, rather than being joined while one may still wait on
  // the network, or racing the destructors of what they use.
  end_process((*app)->run(await_pending_archives));
}

}  // namespace borvix::app
