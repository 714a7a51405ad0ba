#pragma once
// How a window starts; every window is created hidden when the loop is ready.
#include <optional>
#include <string>

#include "borvix/shell/app_handle.hpp"

namespace borvix::shell {

struct WindowConfig {
  std::string label;
  std::string page = "index.html";  // path under the app's scheme
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  bool center = false;
  bool resizable = true;
  bool focus = true;  // take focus when first shown
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// The app's custom scheme; pages are "borvix-app://app/<page>".
inline constexpr const char* kAppScheme = "borvix-app";
inline constexpr const char* kAppOrigin = "borvix-app://app";

}  // namespace borvix::shell
