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
  // What is asked reaches the X server from request `serial` on: at once for
  // a shown window, with the map for a hidden one.
  void sent_from(unsigned long serial);
  // Settles what the answer tells. An answer older than the requests settles
  // nothing; the window's own resize gives its true size, the window manager's
  // answer its true place; an answer that reports what was asked settles that.
  void answered(const ConfigureAnswer& answer);

  bool any() const { return position_ || size_; }
  const std::optional<PhysicalPosition>& position() const { return position_; }
  const std::optional<PhysicalSize>& size() const { return size_; }

 private:
  std::optional<PhysicalPosition> position_;
  std::optional<PhysicalSize> size_;
  std::optional<unsigned long> sent_from_;
};

}  // namespace borvix::shell
