/*
 * Turns a CopyError into the reason shown to the user, adding the stored detail only for the kinds
 * whose sentence has a place for it.
 */
#include "app/panel/copy_error.hpp"

#include <fmt/format.h>

namespace borvix::app {

std::string message(const CopyError& e) {
  switch (e.kind()) {
    case CopyError::Kind::NoPicture:
      return "There is no picture to copy.";
    case CopyError::Kind::Unreadable:
      return fmt::format("could not read the capture back: {}", e.detail());
    case CopyError::Kind::TooLarge:
      return "that capture is too large to put on the clipboard";
    case CopyError::Kind::NoPixels:
      return "that capture has no pixels to copy";
    case CopyError::Kind::Encode:
      return fmt::format("could not encode the capture: {}", e.detail());
    case CopyError::Kind::Busy:
      return fmt::format("clipboard: another application is holding it ({})", e.detail());
    case CopyError::Kind::Clipboard:
      return fmt::format("clipboard: {}", e.detail());
  }
  // Reached only when the kind holds a value outside the enumerators. The switch has no default
  // label, so a compiler can warn about a new kind without a case.
  return "clipboard: unknown failure";
}

}  // namespace borvix::app
