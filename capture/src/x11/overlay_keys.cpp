/*
 * Maps X keycodes to overlay keys by position and, separately, to the text the keyboard layout
 * types. The position lookups keep no state, so they work even when no keymap could be loaded.
 * OverlayKeyboard sets up XKB once, then text_for answers from the state left by the last
 * successful reload.
 */
#include "x11/overlay_keys.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace borvix::capture::x11 {

namespace {
constexpr std::uint32_t EVDEV_OFFSET = 8;
}

OverlayKey overlay_key_for_keycode(std::uint32_t keycode) {
  // The subtraction is unsigned, so a keycode below 8 would wrap to a huge value. Keycode 38 gives
  // 30, which is KEY_A.
  if (keycode < EVDEV_OFFSET) return OverlayKey::Unknown;
  switch (keycode - EVDEV_OFFSET) {
    case KEY_ENTER: return OverlayKey::Enter;
    case KEY_KPENTER: return OverlayKey::NumpadEnter;
    case KEY_ESC: return OverlayKey::Escape;
    case KEY_SPACE: return OverlayKey::Space;
    case KEY_BACKSPACE: return OverlayKey::Backspace;
    case KEY_DELETE: return OverlayKey::Delete;
    case KEY_HOME: return OverlayKey::Home;
    case KEY_END: return OverlayKey::End;
    case KEY_LEFT: return OverlayKey::Left;
    case KEY_RIGHT: return OverlayKey::Right;
    case KEY_UP: return OverlayKey::Up;
    case KEY_DOWN: return OverlayKey::Down;
    case KEY_1: return OverlayKey::Digit1;
    case KEY_2: return OverlayKey::Digit2;
    case KEY_A: return OverlayKey::A;
    case KEY_C: return OverlayKey::C;
    case KEY_L: return OverlayKey::L;
    case KEY_P: return OverlayKey::P;
    case KEY_V: return OverlayKey::V;
    case KEY_X: return OverlayKey::X;
    case KEY_Y: return OverlayKey::Y;
    case KEY_Z: return OverlayKey::Z;
    default: return OverlayKey::Other;
  }
}

bool is_shift_keycode(std::uint32_t keycode) {
  return keycode == KEY_LEFTSHIFT + EVDEV_OFFSET || keycode == KEY_RIGHTSHIFT + EVDEV_OFFSET;
}
bool is_control_keycode(std::uint32_t keycode) {
  return keycode == KEY_LEFTCTRL + EVDEV_OFFSET || keycode == KEY_RIGHTCTRL + EVDEV_OFFSET;
}

OverlayKeyboard::OverlayKeyboard(xcb_connection_t* conn) : conn_(conn) {
  std::uint16_t major = 0, minor = 0;
  std::uint8_t event_base = 0, error_base = 0;
  // On failure state_ stays null, so ready() is false and text_for returns empty text.
  if (!xkb_x11_setup_xkb_extension(conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &event_base, &error_base)) {
    return;
  }
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context_) return;
  // A failed lookup gives -1, which reload refuses.
  device_ = xkb_x11_get_core_keyboard_device_id(conn_);
  reload();
}

OverlayKeyboard::~OverlayKeyboard() {
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

// The new keymap and state are both built before the old pair is released, so a failed reload
// leaves the previous layout working.
void OverlayKeyboard::reload() {
  if (!context_ || device_ < 0) return;
  auto* keymap = xkb_x11_keymap_new_from_device(context_, conn_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return;
  auto* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
}

// Modifiers are replaced from the event on each call, so nothing carries over between keys: 0x2001
// gives modifier mask 0x01 and group 1.
std::string OverlayKeyboard::text_for(std::uint32_t keycode, std::uint32_t x_state) {
  if (!state_) return {};
  // The core state carries the eight modifier bits and the group in bits 13-14.
  xkb_state_update_mask(state_, x_state & 0xFF, 0, 0, 0, 0, (x_state >> 13) & 0x3);
  char buf[64];
  int n = xkb_state_key_get_utf8(state_, keycode, buf, sizeof buf);
  if (n <= 0) return {};
  // n is the full length needed, which can exceed the buffer; at most 63 bytes are text, as the
  // last holds the terminator.
  return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace borvix::capture::x11
