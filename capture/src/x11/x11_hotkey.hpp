#pragma once
// The global hotkey as a passive grab on the root window, for every
// NumLock/CapsLock combination, on the capture thread's connection.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "borvix/capture/hotkey_registration.hpp"

namespace borvix::capture::x11 {

// The keysym of a key; nullopt for keys outside the grammar's table.
std::optional<unsigned long> hotkey_keysym(const HotkeyKey& key);

struct ModifierMasks {
  unsigned alt = Mod1Mask;
  unsigned win = Mod4Mask;
  unsigned num_lock = Mod2Mask;
};
// Read from the server's modifier map: which ModN holds Alt, Super and Num_Lock.
ModifierMasks read_modifier_masks(Display* dpy);

class X11HotkeyGrabber final : public HotkeyGrabber {
 public:
  explicit X11HotkeyGrabber(Display* dpy);
  ~X11HotkeyGrabber() override;

  Result<void, CaptureError> grab(const HotkeySpec& spec) override;
  void release() override;

  // What a key event is to the hotkey. Only a first press reported through
  // the root window's grab starts a capture. Every other press of the bound
  // combination is the chord itself and reaches no window: an auto-repeat
  // while it is held, or a press that the overlay's keyboard grab took from
  // the passive grab. The release ending such a press goes with it.
  enum class KeyRole : std::uint8_t { Other, Press, Swallowed };
  KeyRole classify(const XEvent& event);
  // Between a counted press and the release of its key.
  bool key_down() const { return key_down_; }

 private:
  bool grab_all(unsigned keycode, unsigned modifiers, int& x_error);
  void ungrab_all();

  Display* dpy_;
  ModifierMasks masks_;
  std::optional<unsigned> keycode_;
  unsigned modifiers_ = 0;
  bool key_down_ = false;
  bool chord_down_ = false;  // a press of the combination, counted or swallowed, awaits its release
};

}  // namespace borvix::capture::x11
