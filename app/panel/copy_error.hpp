#pragma once
// Why a picture did not reach the clipboard. The texts are lower-case
// reasons; the panel's command puts "Could not copy: " before them.
#include <string>
#include <string_view>

namespace borvix::app {

class CopyError {
 public:
  enum class Kind {
    NoPicture,   // "There is no picture to copy."
    Unreadable,  // "could not read the capture back: {}"
    TooLarge,    // "that capture is too large to put on the clipboard"
    NoPixels,    // "that capture has no pixels to copy"
    Encode,      // "could not encode the capture: {}"
    Busy,        // "clipboard: another application is holding it ({})"
    Clipboard,   // "clipboard: {}"
  };
  CopyError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  friend bool operator==(const CopyError&, const CopyError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

std::string message(const CopyError& e);

}  // namespace borvix::app
