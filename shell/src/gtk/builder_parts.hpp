#pragma once
// What ShellBuilder collects before build().
#include <optional>
#include <string>
#include <vector>

#include "borvix/shell/builder.hpp"

namespace borvix::shell {

struct ShellBuilder::Parts {
  std::string identifier;
  std::optional<LaunchCallback> single_instance;
  std::optional<std::vector<std::string>> deep_link_schemes;
  std::optional<UpdaterConfig> updater;
  InvokeHandler invoke_handler;
  SetupCallback setup;
  std::vector<WindowConfig> windows;
  AssetTable assets;
  AccessList access;  // nothing granted until the app hands its list over
  std::optional<IconImage> icon;
};

}  // namespace borvix::shell
