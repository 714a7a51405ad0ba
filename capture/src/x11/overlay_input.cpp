/*
 * Turns raw X events into the overlay's window events and carries out its input requests on the
 * same connection. Each event passes the clipboard and the keyboard-layout check first, and only
 * what they leave is translated. Between calls the platform remembers the last Shift and Ctrl
 * state, the last size of each window and the grabbed window, so that it reports changes rather
 * than repeats. Grabs send all input to one window, which is why translate must also sort out
 * clicks made elsewhere. Pictures are copied as PNG through the same clipboard object.
 */
#include "x11/overlay_input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/cursorfont.h>

#include <limits>

#include "borvix/client/picture.hpp"
#include "borvix/common/text.hpp"
#include "x11/x11_hotkey.hpp"

namespace borvix::capture::x11 {

namespace {

// The font cursors have no separate closed hand, so both grab shapes share one. The final return
// covers values outside the enumeration.
unsigned cursor_font_shape(PointerShape s) {
  switch (s) {
    case PointerShape::Arrow: return XC_left_ptr;
    case PointerShape::PointingHand: return XC_hand2;
    case PointerShape::Crosshair: return XC_crosshair;
    case PointerShape::Grab:
    case PointerShape::Grabbing: return XC_fleur;
    case PointerShape::ResizeNwSe: return XC_bottom_right_corner;
    case PointerShape::ResizeNeSw: return XC_bottom_left_corner;
    case PointerShape::ResizeEw: return XC_sb_h_double_arrow;
    case PointerShape::ResizeNs: return XC_sb_v_double_arrow;
  }
  return XC_crosshair;
}

}  // namespace

X11OverlayPlatform::X11OverlayPlatform(Display* display)
    : dpy_(display),
      keyboard_(XGetXCBConnection(display)),
      clipboard_(display),
      super_mask_(read_modifier_masks(display).win) {
  redraw_atom_ = XInternAtom(dpy_, "_BORVIX_OVERLAY_REDRAW", False);
  // Held keys then repeat as presses only, without synthetic releases between them.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy_, True, &supported);
  // A layout switch (setxkbmap, the desktop's switcher) arrives as XKB
  // notifications; the keymap is read again on each.
  int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  // All XKB events share the one event code returned here, so translate needs a single comparison.
  // Without the extension the base becomes -1 and that test is switched off.
  if (XkbQueryExtension(dpy_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
    XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  } else {
    xkb_event_base_ = -1;
  }
}

X11OverlayPlatform::~X11OverlayPlatform() {
  // Input is let go before the cursors are freed. The display itself is borrowed and stays open.
  release_input();
  for (auto& [shape, cursor] : cursors_) XFreeCursor(dpy_, cursor);
}

// One X event may give none, one or several overlay events, and their order matters: modifier
// changes come before the key or pointer event they apply to.
std::vector<OverlayWindowEvent> X11OverlayPlatform::translate(const _XEvent& event) {
  std::vector<OverlayWindowEvent> out;
  // Selection traffic for the helper window ends here and does not reach the overlay.
  if (clipboard_.handle_event(event)) return out;
  if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
    keyboard_.reload();
    return out;
  }
  std::uint64_t w = event.xany.window;
  // Keys pressed while the capture held the keyboard, before the overlay was up.
  if ((event.type == KeyPress || event.type == KeyRelease) && grabbed_ &&
      event.xkey.window == DefaultRootWindow(dpy_)) {
    w = *grabbed_;
  }
  // Pointer events carry the current modifier state, so a change missed while another client had
  // the keyboard is picked up here.
  auto modifiers_from_state = [&](unsigned state) {
    bool shift = state & ShiftMask, ctrl = state & ControlMask;
    if (shift != shift_ || ctrl != ctrl_) {
      shift_ = shift;
      ctrl_ = ctrl;
      out.push_back({w, ev::Modifiers{shift_, ctrl_}});
    }
  };
  switch (event.type) {
    case KeyPress:
    case KeyRelease: {
      const auto& k = event.xkey;
      const bool pressed = event.type == KeyPress;
      // The state of a key event is the one before it; the modifier keys themselves change it.
      bool shift = k.state & ShiftMask, ctrl = k.state & ControlMask;
      // Pressing Shift arrives with ShiftMask still unset, and releasing it arrives with the mask
      // still set, so the key's own direction overrides the state.
      if (is_shift_keycode(k.keycode)) shift = pressed;
      if (is_control_keycode(k.keycode)) ctrl = pressed;
      if (shift != shift_ || ctrl != ctrl_) {
        shift_ = shift;
        ctrl_ = ctrl;
        out.push_back({w, ev::Modifiers{shift_, ctrl_}});
      }
      // Shift and Ctrl are reported as modifier changes alone, not as keys.
      if (is_shift_keycode(k.keycode) || is_control_keycode(k.keycode)) break;
      // The key is taken from the keycode alone; the text also depends on the modifier state and
      // the loaded layout. Releases carry no text.
      ev::Key key{overlay_key_for_keycode(k.keycode), pressed, {}};
      // Super chords are the desktop's shortcuts, never text.
      if (pressed && !(k.state & super_mask_)) key.text = keyboard_.text_for(k.keycode, k.state);
      out.push_back({w, std::move(key)});
      break;
    }
    case ButtonPress:
    case ButtonRelease:
      // The grab sends us clicks on other displays too. Such a click would take
      // the focus from a window that did not hold the pointer, so it is one.
      if (event.type == ButtonPress && press_outside(event.xbutton)) {
        out.push_back({w, ev::Focused{false}});
        break;
      }
      modifiers_from_state(event.xbutton.state);
      // The position goes first so that the click is handled where it happened, even if no motion
      // event came before it.
      out.push_back({w, ev::PointerMoved{double(event.xbutton.x), double(event.xbutton.y)}});
      out.push_back({w, ev::Button{static_cast<int>(event.xbutton.button), event.type == ButtonPress}});
      break;
    case MotionNotify:
      modifiers_from_state(event.xmotion.state);
      out.push_back({w, ev::PointerMoved{double(event.xmotion.x), double(event.xmotion.y)}});
      break;
    case FocusIn:
      out.push_back({w, ev::Focused{true}});
      break;
    case FocusOut: {
      // Grabs (ours or anyone's) move the focus for a moment without taking it away.
      const auto& f = event.xfocus;
      if (f.mode == NotifyGrab || f.mode == NotifyUngrab) break;
      // Focus that went to a child window, or that merely followed the pointer, is not a loss for
      // this window.
      if (f.detail == NotifyInferior || f.detail == NotifyPointer) break;
      out.push_back({w, ev::Focused{false}});
      break;
    }
    case ConfigureNotify: {
      const auto& c = event.xconfigure;
      // A window seen for the first time starts at 0 by 0, and its first size is stored without an
      // event. If 1920x1080 comes first and 2560x1440 later, only the second gives Resized; a
      // plain move repeats the known size and gives nothing.
      auto& known = sizes_[w];
      if (known.first != c.width || known.second != c.height) {
        bool first = known.first == 0 && known.second == 0;
        known = {c.width, c.height};
        if (!first && c.width > 0 && c.height > 0) {
          out.push_back({w, ev::Resized{static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height)}});
        }
      }
      break;
    }
    case Expose:
      // The count tells how many Expose events are still to follow, so a series causes one redraw.
      if (event.xexpose.count == 0) out.push_back({w, ev::RedrawRequested{}});
      break;
    case MapNotify:
      out.push_back({event.xmap.window, ev::RedrawRequested{}});
      break;
    case ClientMessage:
      if (event.xclient.message_type == redraw_atom_) {
        out.push_back({w, ev::RedrawRequested{}});
      } else {
        out.push_back({w, ev::CloseRequested{}});
      }
      break;
    case MappingNotify: {
      // Xlib wants a pointer it may write through, while the event here is const.
      XMappingEvent copy = event.xmapping;
      XRefreshKeyboardMapping(&copy);
      keyboard_.reload();
      if (copy.request == MappingModifier) super_mask_ = read_modifier_masks(dpy_).win;
      break;
    }
    default:
      break;
  }
  return out;
}

// Grabbed presses are given relative to the grab window, so a click elsewhere shows as coordinates
// beyond its edges. In a window 1920 wide, x = 1919 is inside while -1 and 1920 are outside. If
// the size cannot be read, the press counts as inside.
bool X11OverlayPlatform::press_outside(const XButtonEvent& press) const {
  if (press.button >= Button4 && press.button <= 7) return false;  // wheel turns take no focus
  // Checked before the coordinates, which X sets to zero when the pointer is on another screen.
  if (!press.same_screen) return true;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy_, press.window, &attrs)) return false;
  return press.x < 0 || press.y < 0 || press.x >= attrs.width || press.y >= attrs.height;
}

void X11OverlayPlatform::grab_input(std::uint64_t window) {
  if (!window) return;
  const Window w = static_cast<Window>(window);
  // Adds what the overlay listens to, keeping what the window's maker selected.
  XWindowAttributes attrs{};
  // XSelectInput replaces this client's whole mask for the window, so the present one is read
  // first and added to.
  long mask = XGetWindowAttributes(dpy_, w, &attrs) ? attrs.your_event_mask : 0;
  XSelectInput(dpy_, w,
               mask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   FocusChangeMask | StructureNotifyMask | ExposureMask);
  XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
  // A grab right after mapping can meet another client's short grab; a few tries cover it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // With owner_events False, all grabbed input is reported to this window, including what
    // happens over other windows. A round counts only when both grabs succeed; repeating one
    // already held does no harm.
    int k = XGrabKeyboard(dpy_, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    int p = XGrabPointer(dpy_, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
    if (k == GrabSuccess && p == GrabSuccess) break;
    XSync(dpy_, False);
  }
  // From here on, translate sends keys reported on the root window to this window, and
  // release_input knows there is something to undo.
  grabbed_ = w;
  XFlush(dpy_);
}

void X11OverlayPlatform::release_input() {
  // Makes repeated calls harmless; the destructor relies on this.
  if (!grabbed_) return;
  XUngrabKeyboard(dpy_, CurrentTime);
  XUngrabPointer(dpy_, CurrentTime);
  grabbed_.reset();
  XFlush(dpy_);
}

void X11OverlayPlatform::set_cursor(std::uint64_t window, PointerShape shape) {
  if (!window) return;
  auto it = cursors_.find(shape);
  // Each shape's cursor is created on first use, then kept until the destructor frees it.
  if (it == cursors_.end()) it = cursors_.emplace(shape, XCreateFontCursor(dpy_, cursor_font_shape(shape))).first;
  XDefineCursor(dpy_, static_cast<Window>(window), it->second);
  XFlush(dpy_);
}

// Sends a message to our own window. With an empty event mask it goes to the client that created
// the window, so the request returns through the event queue and translate turns it into
// RedrawRequested.
void X11OverlayPlatform::request_redraw(std::uint64_t window) {
  if (!window) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<Window>(window);
  e.xclient.message_type = redraw_atom_;
  e.xclient.format = 32;
  XSendEvent(dpy_, static_cast<Window>(window), False, NoEventMask, &e);
  XFlush(dpy_);
}

std::optional<std::string> X11OverlayPlatform::clipboard_get_text() {
  auto raw = clipboard_.get_text();
  if (!raw) return std::nullopt;
  return normalize_pasted_text(*raw);
}

bool X11OverlayPlatform::clipboard_set_text(const std::string& text) { return clipboard_.set_text(text); }

TextResult<void> X11PictureClipboard::copy_png_to_clipboard(const std::uint8_t* pixels, std::uint64_t len,
                                                            std::uint32_t width, std::uint32_t height) {
  // Four bytes per pixel are needed, so 1920x1080 takes at least 8294400 bytes. Widening first
  // keeps the product from wrapping at 32 bits.
  if (width == 0 || height == 0 || len < std::uint64_t{width} * height * 4) return fail("that capture has no pixels to copy");
  // An X property of 8-bit items carries at most INT_MAX bytes.
  if (std::uint64_t{width} * height * 4 > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    return fail("that capture is too large to put on the clipboard");
  }
  // The encoder gets the exact pixel size, not len, which may be larger.
  auto png = client::encode_png(client::BgraImage{pixels, std::uint64_t{width} * height * 4, width, height});
  if (!png) return fail("clipboard: " + png.error());
  if (!clipboard_.set_png(std::move(*png))) return fail("clipboard: another application is holding it");
  return {};
}

}  // namespace borvix::capture::x11
