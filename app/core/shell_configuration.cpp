/*
 * Gathers constants, build settings, the page access list, the icon and the caller's assets into
 * one AppContext for the shell. window_configs describes the three windows and build_app_context
 * puts everything together.
 */
#include "app/core/shell_configuration.hpp"

#include "app/core/app_icon.hpp"
#include "app/core/page_access.hpp"
#include "app/core/settings_store.hpp"
#include "borvix/build_settings.hpp"

namespace borvix::app {

std::vector<shell::WindowConfig> window_configs() {
  shell::WindowConfig welcome;
  welcome.label = "welcome";
  welcome.page = "welcome.html";
  welcome.title = "Welcome to Borvix";
  welcome.size = {460, 500};
  welcome.center = true;
  welcome.resizable = false;
  welcome.focus = true;

  shell::WindowConfig settings;
  settings.label = "settings";
  settings.page = "settings.html";
  settings.title = "Borvix";
  settings.size = {880, 620};
  settings.center = true;
  settings.resizable = false;
  settings.focus = true;

  shell::WindowConfig panel;
  panel.label = "panel";
  panel.page = "index.html";
  panel.title = "Borvix";
  panel.size = {460, 340};
  panel.center = false;
  panel.resizable = true;
  panel.focus = false;
  // Only the starting state: setup turns it off later when "always-on-top" is stored as something
  // other than "on".
  panel.always_on_top = true;
  panel.skip_taskbar = true;

  // The vector holds copies, so the loop goes by reference and a change made to welcome, settings
  // or panel after this line would be lost.
  std::vector<shell::WindowConfig> all{welcome, settings, panel};
  for (auto& w : all) {
    // The pages draw their own title bars and corners.
    w.transparent = true;
    w.decorations = false;
    w.shadow = true;
  }
  return all;
}

AppContext build_app_context(shell::AssetTable assets) {
  AppContext c;
  c.identifier = kAppIdentifier;
  c.product_name = kProductName;
  c.version = build::version;
  c.description = kPackageDescription;
  c.package_name = kPackageName;
  c.windows = window_configs();
  c.schemes = {kUrlScheme};
  c.updater = {build::update_endpoint, build::update_public_key};
  c.access = page_access_list();
  c.icon = draw_app_icon();
  // The table is taken by value and moved in, so a caller that passes a temporary or moves its own
  // pays for no copy.
  c.assets = std::move(assets);
  return c;
}

}  // namespace borvix::app
