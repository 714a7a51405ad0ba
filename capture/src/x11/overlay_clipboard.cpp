/*
 * Serves and reads the X CLIPBOARD selection through one helper window. Setting text or a picture
 * stores the bytes first and then claims the selection; the bytes leave only later, when another
 * client's request reaches handle_event. Reading goes the other way: convert asks the owner to
 * write into a property of the window and waits for the answer, up to a limit. At most one of the
 * stored text and picture is set at a time, and both are dropped when ownership is lost.
 */
#include "x11/overlay_clipboard.hpp"

#include <poll.h>

#include <X11/Xatom.h>

#include <cstring>

namespace borvix::capture::x11 {

namespace {

// Latin-1 bytes equal their code points, so each one from 0x80 up becomes exactly two UTF-8 bytes.
// The multiplication sign 0xD7 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x17 = 0x97.
std::string latin1_to_utf8(const unsigned char* data, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = data[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

OverlayClipboard::OverlayClipboard(Display* display, std::chrono::milliseconds read_limit)
    : dpy_(display), read_limit_(read_limit) {
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWEventMask, &attrs);
  clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
  targets_ = XInternAtom(dpy_, "TARGETS", False);
  utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
  string_ = XA_STRING;
  text_ = XInternAtom(dpy_, "TEXT", False);
  text_plain_ = XInternAtom(dpy_, "text/plain;charset=utf-8", False);
  png_ = XInternAtom(dpy_, "image/png", False);
  property_ = XInternAtom(dpy_, "BORVIX_OVERLAY_CLIPBOARD", False);
  incr_ = XInternAtom(dpy_, "INCR", False);
}

OverlayClipboard::~OverlayClipboard() {
  // The server clears the selection's owner when its window is destroyed, so no separate release
  // is needed. The connection is borrowed and stays open.
  if (window_) XDestroyWindow(dpy_, window_);
  XFlush(dpy_);
}

// Claiming a selection returns no result, so the owner is read back. On failure the stored data
// goes too, which keeps handle_event and get_text from acting on a clipboard that is not ours.
// Replacing our own content sends no SelectionClear, since the owner window stays the same.
bool OverlayClipboard::take_ownership() {
  XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
  bool owned = XGetSelectionOwner(dpy_, clipboard_) == window_;
  if (!owned) {
    text_owned_.reset();
    png_owned_.reset();
  }
  return owned;
}

bool OverlayClipboard::set_text(const std::string& text) {
  if (text.empty()) return false;
  text_owned_ = text;
  png_owned_.reset();
  return take_ownership();
}

bool OverlayClipboard::set_png(std::vector<std::uint8_t> png) {
  if (png.empty()) return false;
  png_owned_ = std::move(png);
  text_owned_.reset();
  return take_ownership();
}

bool OverlayClipboard::handle_event(const XEvent& event) {
  if (event.type == SelectionClear && event.xselectionclear.window == window_) {
    if (event.xselectionclear.selection == clipboard_) {
      text_owned_.reset();
      png_owned_.reset();
    }
    return true;
  }
  // SelectionNotify is not taken here; convert picks it out of the queue itself.
  if (event.type != SelectionRequest || event.xselectionrequest.owner != window_) return false;
  const auto& req = event.xselectionrequest;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = dpy_;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  // None is the refusal. It stays for an unknown target or lost data, and the reply is still sent
  // so the requestor is not left waiting.
  reply.property = None;
  // Obsolete clients leave the property out; the target names it then.
  const Atom property = req.property == None ? req.target : req.property;
  const bool owns = req.selection == clipboard_ && (text_owned_ || png_owned_);
  if (owns && req.target == targets_) {
    std::vector<Atom> offered{targets_};
    if (text_owned_) offered.insert(offered.end(), {utf8_, text_plain_, string_, text_});
    if (png_owned_) offered.push_back(png_);
    // Xlib expects format 32 data as an array of longs, which is what Atom is, so the vector can
    // be passed as it is.
    XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
    reply.property = property;
  } else if (owns && text_owned_ &&
             (req.target == utf8_ || req.target == text_plain_ || req.target == text_ || req.target == string_)) {
    // The prompt holds printable ASCII and U+00D7; STRING gets the Latin-1 form of the same text.
    std::string data = *text_owned_;
    Atom type = req.target == string_ ? string_ : utf8_;
    if (req.target == string_) {
      std::string latin;
      for (std::size_t i = 0; i < data.size(); ++i) {
        auto c = static_cast<unsigned char>(data[i]);
        if (c == 0xC3 && i + 1 < data.size()) {
          // Undoes the two-byte form: after 0xC3, the byte 0x97 gives 0xC0 | 0x17 = 0xD7. The
          // index moves past the second byte here.
          latin.push_back(static_cast<char>(0xC0 | (static_cast<unsigned char>(data[++i]) & 0x3F)));
        } else if (c < 0x80) {
          latin.push_back(static_cast<char>(c));
        }
      }
      data = std::move(latin);
    }
    XChangeProperty(dpy_, req.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    reply.property = property;
  } else if (owns && png_owned_ && req.target == png_) {
    XChangeProperty(dpy_, req.requestor, property, png_, 8, PropModeReplace, png_owned_->data(),
                    static_cast<int>(png_owned_->size()));
    reply.property = property;
  }
  XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy_);
  return true;
}

std::optional<std::string> OverlayClipboard::convert(Atom target) {
  XDeleteProperty(dpy_, window_, property_);
  XConvertSelection(dpy_, clipboard_, target, property_, window_, CurrentTime);
  XFlush(dpy_);
  const auto deadline = std::chrono::steady_clock::now() + read_limit_;
  XEvent ev;
  for (;;) {
    // Takes only this window's reply; other events stay queued for the normal event loop.
    if (XCheckTypedWindowEvent(dpy_, window_, SelectionNotify, &ev)) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as expired.
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(left.count()));
    XEventsQueued(dpy_, QueuedAfterReading);
  }
  // The owner refused the target, or the selection has no owner.
  if (ev.xselection.property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in four-byte units, so this reads up to 4 MiB.
  if (XGetWindowProperty(dpy_, window_, property_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) != 0) {
    return std::nullopt;
  }
  std::optional<std::string> out;
  // Incremental transfers are far beyond what the prompt can take; they are refused.
  if (data && format == 8 && type != incr_) {
    out = type == string_ ? latin1_to_utf8(data, count) : std::string(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  if (out) {
    if (auto nul = out->find('\0'); nul != std::string::npos) out->resize(nul);
  }
  return out;
}

std::optional<std::string> OverlayClipboard::get_text() {
  // Our own text is returned directly. Asking through convert would wait for a SelectionRequest
  // that only handle_event answers, and that cannot run during the wait.
  if (text_owned_ && XGetSelectionOwner(dpy_, clipboard_) == window_) return text_owned_;
  // Each attempt has its own time limit, so a silent owner can cost twice read_limit_.
  if (auto text = convert(utf8_)) return text;
  return convert(string_);
}

}  // namespace borvix::capture::x11
