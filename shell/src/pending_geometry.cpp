/*
 * Drops an asked-for position or size once the window system has answered it.
 */
#include "borvix/shell/pending_geometry.hpp"

namespace borvix::shell {

void PendingGeometry::ask_position(PhysicalPosition p) { position_.ask(p); }

void PendingGeometry::ask_size(PhysicalSize s) { size_.ask(s); }

void PendingGeometry::sent_from(unsigned long serial) {
  position_.sent(serial);
  size_.sent(serial);
}

// A size is settled by any answer not from the window manager, a position by any that is;
// otherwise the values must match.
void PendingGeometry::answered(const ConfigureAnswer& answer) {
  if (size_.answered_by(answer.serial) && (!answer.from_window_manager || answer.size == *size_.value))
    size_.value.reset();
  if (position_.answered_by(answer.serial) && (answer.from_window_manager || answer.position == *position_.value))
    position_.value.reset();
}

}  // namespace borvix::shell
