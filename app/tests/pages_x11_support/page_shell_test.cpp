/*
 * Prepares process-wide state for a page test, runs the built shell under a watchdog, and takes it
 * all down again. Hooks and the glide starter are set before a test builds its shell, since
 * running pages may call them. Teardown goes the other way round: glide threads are cancelled and
 * joined while the app they refer to still exists, and the settings folder is removed last.
 */
#include "page_shell_test.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "app/core/core_hooks.hpp"
#include "app/panel/panel_commands.hpp"
#include "app/panel/panel_glide.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "borvix/capture/inbox.hpp"

namespace borvix::app {

namespace {

class InboxWaker : public capture::LoopWaker {
 public:
  bool wake() override { return true; }
};

}  // namespace

void PageShellTest::SetUp() {
  // The process id keeps suites running side by side in separate folders; the removal below clears
  // what an earlier process with the same id left.
  config_ = std::filesystem::temp_directory_path() / ("borvix-" + name_ + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(config_);
  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  auto& inbox = capture::capture_inbox();
  if (!inbox.started()) inbox.publish_waker(std::make_shared<InboxWaker>());
  CoreHooks hooks;
  install_panel_hooks(hooks);
  set_core_hooks(hooks);
  // The starter captures this fixture, so TearDown must clear it before the fixture goes.
  set_glide_thread_starter([this](shell::AppHandle& app) {
    glides_.emplace_back([&app] { run_panel_glide(app); });
    return true;
  });
  store_desktop_scheme(kSchemeDark);
}

void PageShellTest::TearDown() {
  // A glide still ticking would post its next step to the app about to go.
  cancel_glide();
  for (auto& glide : glides_) glide.join();
  glides_.clear();
  set_glide_thread_starter(nullptr);
  app_.reset();
  set_core_hooks({});
  std::filesystem::remove_all(config_);
}

shell::ShellBuilder PageShellTest::builder() const {
  return shell::ShellBuilder("com.tellarbow.borvix." + name_ + "." + std::to_string(::getpid()));
}

int PageShellTest::run_shell(shell::ShellBuilder& b, std::chrono::seconds watchdog) {
  std::string arg0_text = "app_" + name_ + "_tests";
  char* argv[] = {arg0_text.data(), nullptr};
  auto built = b.build(1, argv);
  // A shell that could not be built answers -1, distinct from the watchdog's 99.
  if (!built) return -1;
  app_ = std::move(*built);
  g_timeout_add_seconds(
      static_cast<guint>(watchdog.count()),
      +[](gpointer p) -> gboolean {
        static_cast<shell::App*>(p)->handle().request_exit(99);
        return G_SOURCE_REMOVE;
      },
      app_.get());
  return app_->run([](shell::AppHandle&, const shell::RunEvent&) {});
}

}  // namespace borvix::app
