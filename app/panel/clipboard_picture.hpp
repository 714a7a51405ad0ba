#pragma once
// A picture for the clipboard, offered in two formats at once so every
// receiving program finds one it reads: "image/png" (RGB) and "image/bmp"
// (the bottom-up version-5 bitmap behind a file header). The system clipboard
// itself sits behind ClipboardSink: GTK on the main thread in the app
// (app/desktop), a recording fake in tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/panel/copy_error.hpp"
#include "borvix/capture/overlay/overlay_input.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

struct ClipboardImage {
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> bmp;
};

class ClipboardSink {
 public:
  virtual ~ClipboardSink() = default;
  // Replaces the clipboard's contents with the picture in both formats; any thread.
  virtual Result<void, CopyError> put_image(ClipboardImage image) = 0;
  // Replaces the clipboard's contents with UTF-8 text; any thread.
  virtual Result<void, CopyError> put_text(std::string text) = 0;
};

// The process's clipboard (set once at start-up; none in a build without a desktop).
void set_clipboard_sink(std::shared_ptr<ClipboardSink> sink);
std::shared_ptr<ClipboardSink> clipboard_sink();

// Both formats of `width` x `height` BGRA pixels (rows top to bottom, at least
// width x height x 4 bytes; the alpha byte is not used).
Result<ClipboardImage, CopyError> prepare_clipboard_image(const std::uint8_t* pixels, std::uint64_t len,
                                                          std::uint32_t width, std::uint32_t height);
// Prepares the picture and hands it to `sink`.
Result<void, CopyError> copy_png_to_clipboard(ClipboardSink& sink, const std::uint8_t* pixels, std::uint64_t len,
                                              std::uint32_t width, std::uint32_t height);

// The selection overlay's copy, through the process's clipboard.
class PanelPictureClipboard final : public capture::PictureClipboard {
 public:
  TextResult<void> copy_png_to_clipboard(const std::uint8_t* pixels, std::uint64_t len, std::uint32_t width,
                                         std::uint32_t height) override;
};

}  // namespace borvix::app
