#pragma once
#include "app/panel/clipboard_picture.hpp"

namespace borvix::app {

// The `copy_picture` command's work: the open conversation's picture, as it
// was sent, read back and put on `sink`. The conversation is held only while
// the picture's bytes are copied.
Result<void, CopyError> copy_picture(ClipboardSink& sink);

// The command's answer for a failure: "There is no picture to copy." as it
// stands, every other reason after "Could not copy: ".
std::string copy_picture_failure_text(const CopyError& e);

}  // namespace borvix::app
