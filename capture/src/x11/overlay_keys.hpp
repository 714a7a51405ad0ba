#pragma once
// Keys of the overlay windows by physical position (the X keycode, which on
// evdev servers is the kernel key code plus 8), with the text the keyboard
// layout gives them through xkbcommon.
#include <cstdint>
#include <memory>
#include <string>

#include "borvix/capture/overlay/overlay_input.hpp"

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace borvix::capture::x11 {

// The position-independent key at an X keycode; Unknown when the overlay has no use for it.
OverlayKey overlay_key_for_keycode(std::uint32_t keycode);
bool is_shift_keycode(std::uint32_t keycode);
bool is_control_keycode(std::uint32_t keycode);

class OverlayKeyboard {
 public:
  // Reads the core keyboard's keymap from the server.
  explicit OverlayKeyboard(xcb_connection_t* conn);
  ~OverlayKeyboard();
  OverlayKeyboard(const OverlayKeyboard&) = delete;
  OverlayKeyboard& operator=(const OverlayKeyboard&) = delete;

  bool ready() const { return state_ != nullptr; }
  // Reloads the keymap after the server announced a mapping change.
  void reload();
  // The text a key types with the modifier and group bits of an X event's state.
  std::string text_for(std::uint32_t keycode, std::uint32_t x_state);

 private:
  xcb_connection_t* conn_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::int32_t device_ = -1;
};

}  // namespace borvix::capture::x11
