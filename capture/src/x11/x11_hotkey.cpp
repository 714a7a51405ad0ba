/*
 * Turns a hotkey specification into passive key grabs on the root window and sorts the key events
 * that follow. grab() drops the previous binding, maps the key to a keysym and then a keycode,
 * builds the modifier mask from the masks read at construction, and grabs the result under several
 * lock-key states. The keycode and modifiers kept from a successful grab are what classify()
 * compares events with and what ungrab_all() gives back. Two flags carry the state of the held key
 * from one event to the next.
 */
#include "x11/x11_hotkey.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace borvix::capture::x11 {

namespace {
constexpr std::uint8_t kBadAccess = 10;
}  // namespace

std::optional<unsigned long> hotkey_keysym(const HotkeyKey& key) {
  using K = HotkeyKey::Kind;
  switch (key.kind) {
    case K::Char: {
      char32_t c = key.ch;
      // Both cases of a letter end at the same keysym: 'g' becomes 'G', which is 6 past 'A', and
      // XK_a + 6 is XK_g.
      if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
      if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');  // the grab is by keycode; lower case names the key
      if (c >= '0' && c <= '9') return XK_0 + (c - '0');
      return std::nullopt;
    }
    case K::F:
      // The function keysyms are consecutive, so f = 5 gives XK_F1 + 4, which is XK_F5; 0 and 25
      // give nullopt.
      if (key.f >= 1 && key.f <= 24) return XK_F1 + (key.f - 1);
      return std::nullopt;
    case K::Space:
      return XK_space;
    case K::Enter:
      return XK_Return;
    case K::Esc:
      return XK_Escape;
    case K::Tab:
      return XK_Tab;
    case K::Backspace:
      return XK_BackSpace;
    case K::Insert:
      return XK_Insert;
    case K::Delete:
      return XK_Delete;
    case K::Home:
      return XK_Home;
    case K::End:
      return XK_End;
    case K::PageUp:
      return XK_Page_Up;
    case K::PageDown:
      return XK_Page_Down;
    case K::Up:
      return XK_Up;
    case K::Down:
      return XK_Down;
    case K::Left:
      return XK_Left;
    case K::Right:
      return XK_Right;
    case K::PrintScreen:
      return XK_Print;
  }
  return std::nullopt;
}

ModifierMasks read_modifier_masks(Display* dpy) {
  ModifierMasks masks;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  // The defaults in ModifierMasks stand when there is no map, and for each key that the map does
  // not hold.
  if (!map) return masks;
  bool found_alt = false, found_win = false, found_num = false;
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is one flat table with max_keypermod slots for each modifier, 0 marking an unused
      // slot. With 4 slots each, Mod4 has index 6 and starts at entry 24.
      const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (code == 0) continue;
      const KeySym sym = XkbKeycodeToKeysym(dpy, code, 0, 0);
      // The index is also the bit number in an event's state: Mod1MapIndex is 3, and 1 << 3 is
      // Mod1Mask.
      const unsigned mask = 1u << mod;
      if (!found_alt && (sym == XK_Alt_L || sym == XK_Alt_R)) masks.alt = mask, found_alt = true;
      if (!found_win && (sym == XK_Super_L || sym == XK_Super_R)) masks.win = mask, found_win = true;
      if (!found_num && sym == XK_Num_Lock) masks.num_lock = mask, found_num = true;
    }
  }
  XFreeModifiermap(map);
  return masks;
}

X11HotkeyGrabber::X11HotkeyGrabber(Display* dpy) : dpy_(dpy), masks_(read_modifier_masks(dpy)) {
  // Held keys then repeat as presses without releases, which tells a repeat from a new press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy_, True, &supported);
}

X11HotkeyGrabber::~X11HotkeyGrabber() { release(); }

bool X11HotkeyGrabber::grab_all(unsigned keycode, unsigned modifiers, int& x_error) {
  xcb_connection_t* conn = XGetXCBConnection(dpy_);
  const xcb_window_t root = DefaultRootWindow(dpy_);
  // A passive grab matches the modifier state exactly, so a lit NumLock or CapsLock would
  // otherwise keep the hotkey from firing. With NumLock on Mod2 the added bits are 0, 0x10, 0x02
  // and 0x12.
  const std::array<unsigned, 4> extras{0u, masks_.num_lock, LockMask, masks_.num_lock | LockMask};
  std::array<xcb_void_cookie_t, 4> cookies{};
  for (std::size_t i = 0; i < extras.size(); ++i) {
    // All requests are sent before the first answer is awaited, so the checks below need not wait
    // a full round trip for each one.
    cookies[i] = xcb_grab_key_checked(conn, 1, root, static_cast<std::uint16_t>(modifiers | extras[i]),
                                      static_cast<xcb_keycode_t>(keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  bool ok = true;
  for (auto& cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
      if (ok) x_error = error->error_code;
      ok = false;
      std::free(error);
    }
  }
  // The combinations are held together or not at all: after one failure those that succeeded are
  // given back. Ungrabbing one that this client does not hold has no effect.
  if (!ok) {
    for (unsigned extra : extras) {
      xcb_ungrab_key(conn, static_cast<xcb_keycode_t>(keycode), root, static_cast<std::uint16_t>(modifiers | extra));
    }
    xcb_flush(conn);
  }
  return ok;
}

Result<void, CaptureError> X11HotkeyGrabber::grab(const HotkeySpec& spec) {
  // The old binding goes first, so a grab that fails leaves no hotkey bound.
  release();
  const auto keysym = hotkey_keysym(spec.key);
  // XKeysymToKeycode gives 0 for a keysym that no key carries, so a key missing from the keyboard
  // ends in the same error as one without a keysym.
  const KeyCode keycode = keysym ? XKeysymToKeycode(dpy_, *keysym) : 0;
  if (keycode == 0) {
    return make_unexpected(CaptureError::with_text(CaptureErrorKind::NoKeysym, hotkey_key_name(spec.key)));
  }
  unsigned modifiers = 0;
  if (spec.ctrl) modifiers |= ControlMask;
  if (spec.shift) modifiers |= ShiftMask;
  if (spec.alt) modifiers |= masks_.alt;
  if (spec.win) modifiers |= masks_.win;
  int x_error = 0;
  if (!grab_all(keycode, modifiers, x_error)) {
    const std::string source =
        x_error == kBadAccess ? "BadAccess: another client grabs it" : "X error " + std::to_string(x_error);
    return make_unexpected(CaptureError::hotkey_taken(hotkey_spec_text(spec), source));
  }
  keycode_ = keycode;
  modifiers_ = modifiers;
  key_down_ = false;
  chord_down_ = false;
  return {};
}

void X11HotkeyGrabber::ungrab_all() {
  if (!keycode_) return;
  xcb_connection_t* conn = XGetXCBConnection(dpy_);
  const xcb_window_t root = DefaultRootWindow(dpy_);
  for (unsigned extra : {0u, masks_.num_lock, static_cast<unsigned>(LockMask), masks_.num_lock | LockMask}) {
    xcb_ungrab_key(conn, static_cast<xcb_keycode_t>(*keycode_), root, static_cast<std::uint16_t>(modifiers_ | extra));
  }
  xcb_flush(conn);
}

void X11HotkeyGrabber::release() {
  ungrab_all();
  keycode_.reset();
  key_down_ = false;
  chord_down_ = false;
}

X11HotkeyGrabber::KeyRole X11HotkeyGrabber::classify(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return KeyRole::Other;
  if (!keycode_ || event.xkey.keycode != *keycode_) return KeyRole::Other;
  if (event.type == KeyRelease) {
    // The release is matched by keycode alone, since the modifiers may be let go before the key.
    key_down_ = false;
    if (!chord_down_) return KeyRole::Other;
    chord_down_ = false;
    return KeyRole::Swallowed;
  }
  // The state also carries lock and mouse button bits, which must not count. Ctrl+Shift with
  // NumLock on Mod2 arrives as 0x15 and is compared as 0x05.
  const unsigned relevant = ControlMask | ShiftMask | masks_.alt | masks_.win;
  if ((event.xkey.state & relevant) != modifiers_) return KeyRole::Other;
  // Set before the next test, so that a swallowed press has its release swallowed too.
  chord_down_ = true;
  if (event.xkey.window != DefaultRootWindow(dpy_) || key_down_) return KeyRole::Swallowed;
  key_down_ = true;
  return KeyRole::Press;
}

}  // namespace borvix::capture::x11
