/*
 * Gathers the app's parts through chained setters and has build() turn them into an app ready to
 * run. Each setter replaces what an earlier call stored, and the app shares the same Parts object
 * instead of copying it. build() checks the window labels, then claims the single instance, and
 * only then starts GTK, so a launch that hands over never opens the display.
 */
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "borvix/common/log.hpp"
#include "builder_parts.hpp"
#include "gtk_app.hpp"

namespace borvix::shell {

ShellBuilder::ShellBuilder(std::string identifier) : parts_(std::make_shared<Parts>()) {
  parts_->identifier = std::move(identifier);
}

ShellBuilder& ShellBuilder::plugin_single_instance(LaunchCallback callback) {
  parts_->single_instance = std::move(callback);
  return *this;
}
ShellBuilder& ShellBuilder::plugin_deep_link(std::vector<std::string> schemes) {
  parts_->deep_link_schemes = std::move(schemes);
  return *this;
}
ShellBuilder& ShellBuilder::plugin_updater(UpdaterConfig config) {
  parts_->updater = std::move(config);
  return *this;
}
ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::setup(SetupCallback callback) {
  parts_->setup = std::move(callback);
  return *this;
}
ShellBuilder& ShellBuilder::windows(std::vector<WindowConfig> configs) {
  parts_->windows = std::move(configs);
  return *this;
}
ShellBuilder& ShellBuilder::assets(AssetTable table) {
  parts_->assets = std::move(table);
  return *this;
}
ShellBuilder& ShellBuilder::access(AccessList list) {
  parts_->access = std::move(list);
  return *this;
}
ShellBuilder& ShellBuilder::default_icon(std::optional<IconImage> icon) {
  parts_->icon = std::move(icon);
  return *this;
}

Result<std::unique_ptr<App>, ShellError> ShellBuilder::build(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 0; i < parts_->windows.size(); ++i)
    for (std::size_t j = i + 1; j < parts_->windows.size(); ++j)
      if (parts_->windows[i].label == parts_->windows[j].label) return make_unexpected(ShellError::DuplicateWindow);

  auto app = std::make_unique<gtk::GtkApp>(parts_, args);
  if (parts_->single_instance) {
    // With an error code current_path() doesn't throw: if the working directory has been deleted,
    // the request carries an empty path.
    std::error_code ec;
    LaunchRequest request{args, std::filesystem::current_path(ec).string()};
    // The listener's callback holds the plain pointer because `app` is moved out to the caller at
    // the end; the object itself stays at the same address.
    auto* raw = app.get();
    auto claim = SingleInstance::claim(parts_->identifier, request,
                                       [raw](LaunchRequest r) { return raw->launch_request(std::move(r)); });
    if (!claim) {
      logf("could not claim the single instance: {}", message(claim.error()));
      return make_unexpected(ShellError::SingleInstance);
    }
    if (claim->first == SingleInstance::Role::HandedOver) {
      // The running instance has our arguments; no window, no setup here.
      // Ended at once: threads the program started before the build (its
      // capture thread) still run, and static destructors would race them.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    app->keep_instance(std::move(claim->second));
  }

  g_set_prgname(parts_->identifier.c_str());
  // GTK is shown the program name alone, so it takes no options out of the command line; the app
  // has the full list in `args`.
  int gtk_argc = 1;
  char* gtk_argv0 = argc > 0 ? argv[0] : nullptr;
  char** gtk_argv = &gtk_argv0;
  // A failure here destroys `app`, and with it the instance claim it was given above.
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) return make_unexpected(ShellError::DisplayUnavailable);
  gdk_set_program_class(parts_->identifier.c_str());
  app->init_gtk();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace borvix::shell
