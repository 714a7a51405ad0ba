#include "borvix/shell/pending_geometry.hpp"

namespace borvix::shell {

void PendingGeometry::ask_position(PhysicalPosition p) {
  position_ = p;
  sent_from_.reset();
}

void PendingGeometry::ask_size(PhysicalSize s) {
  size_ = s;
  sent_from_.reset();
}

void PendingGeometry::sent_from(unsigned long serial) {
  if (any()) sent_from_ = serial;
}

void PendingGeometry::answered(const ConfigureAnswer& answer) {
  if (!sent_from_ || answer.serial < *sent_from_) return;
  if (size_ && (!answer.from_window_manager || answer.size == *size_)) size_.reset();
  if (position_ && (answer.from_window_manager || answer.position == *position_)) position_.reset();
  if (!any()) sent_from_.reset();
}

}  // namespace borvix::shell
