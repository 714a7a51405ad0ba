#pragma once
// Where a window was last asked to be and is not yet. Moves and resizes take
// effect only when the window system answers them (and for a hidden window
// only once it is shown again), so until then the window's last known
// geometry is stale; a window reports these in its place.
#include <optional>

#include "borvix/shell/app_handle.hpp"

namespace borvix::shell {

// One ConfigureNotify the window received.
struct ConfigureAnswer {
  unsigned long serial = 0;          // the X request serial it carries
  bool from_window_manager = false;  // sent by the window manager: its word on where the window is
  PhysicalPosition position;         // relative to the parent; the root's for the window manager's answer
  PhysicalSize size;
};

class PendingGeometry {
 public:
  // A new request; it waits to be sent until `sent_from`.
  void ask_position(PhysicalPosition p);
  void ask_size(PhysicalSize s);
  // What is asked and not yet sent reaches the X server from request `serial`
  // on: at once for a shown window, with the map for a hidden one.
  void sent_from(unsigned long serial);
  // Settles what the answer tells. An answer older than a request settles
  // nothing of it, so a move and a resize sent apart each wait for their own;
  // the window's own resize gives its true size, the window manager's answer
  // its true place; an answer that reports what was asked settles that.
  void answered(const ConfigureAnswer& answer);

  bool any() const { return position_.value || size_.value; }
  const std::optional<PhysicalPosition>& position() const { return position_.value; }
  const std::optional<PhysicalSize>& size() const { return size_.value; }

 private:
  template <class T>
  struct Asked {
    std::optional<T> value;
    std::optional<unsigned long> sent_from;
    void ask(T v) {
      value = v;
      sent_from.reset();
    }
    void sent(unsigned long serial) {
      if (value && !sent_from) sent_from = serial;
    }
    bool answered_by(unsigned long serial) const { return value && sent_from && serial >= *sent_from; }
  };
  Asked<PhysicalPosition> position_;
  Asked<PhysicalSize> size_;
};

}  // namespace borvix::shell
