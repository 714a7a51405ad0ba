#pragma once
// The system clipboard through GTK, which only the main thread may touch:
// callers on other threads hand the work to the main loop and wait for its
// answer. The picture is served as "image/png" and "image/bmp" for as long as
// this process owns the clipboard; text as UTF-8.
#include <memory>

#include "app/panel/clipboard_picture.hpp"

namespace borvix::app {

std::shared_ptr<ClipboardSink> make_gtk_clipboard();

}  // namespace borvix::app
