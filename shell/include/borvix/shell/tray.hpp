#pragma once
// The notification-area icon and its menu. Built and changed on the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace borvix::shell {

// Straight (not premultiplied) RGBA pixels, rows top to bottom.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
};

class AppHandle;

struct TrayConfig {
  std::string id;
  std::optional<IconImage> icon;  // none: the icon has no image of its own
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(AppHandle&, const std::string& item_id)> on_menu_event;
  std::function<void(AppHandle&, const TrayIconEvent&)> on_icon_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual bool set_tooltip(const std::string& text) = 0;
  // False when no item has that id.
  virtual bool set_item_text(const std::string& item_id, const std::string& text) = 0;
  virtual bool set_item_enabled(const std::string& item_id, bool enabled) = 0;
};

}  // namespace borvix::shell
