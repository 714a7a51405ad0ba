#pragma once
// The fixed configuration the shell builds the application from: identity,
// the three windows, the pages, the scheme, the updater's endpoint and key,
// the pages' access list and the default icon. Nothing here reads the disk
// or the environment.
#include <optional>
#include <string>
#include <vector>

#include "borvix/shell/access.hpp"
#include "borvix/shell/assets.hpp"
#include "borvix/shell/builder.hpp"
#include "borvix/shell/tray.hpp"
#include "borvix/shell/window_config.hpp"

namespace borvix::app {

inline constexpr const char* kProductName = "Borvix";
inline constexpr const char* kPackageDescription = "The desktop app: tray, hotkey, overlay, result panel.";
inline constexpr const char* kPackageName = "borvix-app";
inline constexpr const char* kUrlScheme = "borvix";

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string description;
  std::string package_name;
  std::vector<shell::WindowConfig> windows;  // in creation order
  std::vector<std::string> schemes;
  shell::UpdaterConfig updater;
  shell::AccessList access;
  std::optional<shell::IconImage> icon;
  shell::AssetTable assets;
};

// "welcome", "settings", "panel", in this order, all created hidden.
std::vector<shell::WindowConfig> window_configs();

AppContext build_app_context(shell::AssetTable assets);

}  // namespace borvix::app
