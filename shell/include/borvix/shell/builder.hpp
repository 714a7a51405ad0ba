#pragma once
// Assembling and running the shell: plug-ins, the IPC handler, the setup
// callback, the windows and the pages, then the event loop.
//
//   ShellBuilder b("com.tellarbow.borvix");
//   b.plugin_single_instance(on_second_launch).plugin_deep_link({"borvix"})
//    .plugin_updater({endpoint, key}).invoke_handler(handler).setup(setup_app)
//    .windows(configs).assets(table).access(page_access);
//   auto app = b.build(argc, argv);             // a second launch ends here, code 0
//   if (!app) { ...message(app.error())...; return 1; }
//   return (*app)->run(on_run_event);
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "borvix/common/result.hpp"
#include "borvix/shell/access.hpp"
#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/assets.hpp"
#include "borvix/shell/invoke.hpp"
#include "borvix/shell/single_instance.hpp"
#include "borvix/shell/tray.hpp"
#include "borvix/shell/window_config.hpp"

namespace borvix::shell {

enum class ShellError {
  DisplayUnavailable,  // GTK could not open the display
  SingleInstance,      // the identifier could not be claimed nor handed over
  DuplicateWindow,     // two window configurations share a label
  WindowCreation,
};
std::string_view message(ShellError e);

struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  int exit_code = 0;  // ExitRequested, Exit
};
using RunEventCallback = std::function<void(AppHandle&, const RunEvent&)>;

// Runs once on the main thread after the windows exist (hidden). A failure
// stops the process with "Failed to setup app: {}".
using SetupCallback = std::function<TextResult<void>(AppHandle&)>;

// A later launch's arguments, given to the running instance on its main
// thread, after setup.
using LaunchCallback = std::function<void(AppHandle&, const LaunchRequest&)>;

// Settings of the update plug-in; the app reads them back as managed state.
struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;
};

// The links of the app's schemes seen on this or a later launch's command line,
// newest last; managed state of the deep-link plug-in.
class DeepLinks {
 public:
  explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
  const std::vector<std::string>& schemes() const { return schemes_; }
  // Keeps every argument after the first that starts with "<scheme>://".
  void take_arguments(const std::vector<std::string>& argv);
  std::vector<std::string> links() const;

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> links_;
};

class App {
 public:
  virtual ~App() = default;
  virtual AppHandle& handle() = 0;
  // Runs the event loop on the calling (main) thread: Ready, the windows,
  // setup, then everything until an exit is requested; the callback sees
  // ExitRequested and then exactly one Exit. Returns the exit code.
  // SIGTERM, SIGINT and SIGHUP are exit requests with code 0. When the X
  // connection is lost, Exit comes with code 1 from the thread that found the
  // loss, where no GTK call can be made, and the process ends with 1 once the
  // callback returns. A later launch that arrives before setup has run waits
  // for it; one that arrives once the loop has ended waits for this process
  // to end and becomes the running instance itself.
  virtual int run(RunEventCallback on_event) = 0;
};

class ShellBuilder {
 public:
  // The identifier keys the single-instance claim and names the program.
  explicit ShellBuilder(std::string identifier);

  ShellBuilder& plugin_single_instance(LaunchCallback callback);
  ShellBuilder& plugin_deep_link(std::vector<std::string> schemes);
  ShellBuilder& plugin_updater(UpdaterConfig config);
  ShellBuilder& invoke_handler(InvokeHandler handler);
  ShellBuilder& setup(SetupCallback callback);
  ShellBuilder& windows(std::vector<WindowConfig> configs);
  ShellBuilder& assets(AssetTable table);
  ShellBuilder& access(AccessList list);
  ShellBuilder& default_icon(std::optional<IconImage> icon);

  // Initialises GTK and claims the identifier. A later launch hands its
  // arguments to the running instance and ends the process with code 0 here.
  Result<std::unique_ptr<App>, ShellError> build(int argc, char** argv);

  struct Parts;  // what the builder collected; read by the GTK backend

 private:
  std::shared_ptr<Parts> parts_;
};

}  // namespace borvix::shell
