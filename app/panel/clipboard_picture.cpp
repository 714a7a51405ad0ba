/*
 * Turns a BGRA picture into a PNG and a BMP and gives both to the process-wide clipboard sink. The
 * sink sits in a slot guarded by a mutex; PanelPictureClipboard fetches it for each copy and then
 * encodes and hands over the picture with that lock released. Failures travel as CopyError and
 * become text only in PanelPictureClipboard.
 */
#include "app/panel/clipboard_picture.hpp"

#include <mutex>

#include "app/panel/clipboard_png.hpp"
#include "app/panel/dib_packing.hpp"

namespace borvix::app {

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<ClipboardSink>& sink_slot() {
  static std::shared_ptr<ClipboardSink> s;
  return s;
}

}  // namespace

void set_clipboard_sink(std::shared_ptr<ClipboardSink> sink) {
  std::lock_guard lock(sink_mutex());
  sink_slot() = std::move(sink);
}

// Returns a shared owner, so the sink stays alive for a copy in progress even if another one is
// stored meanwhile.
std::shared_ptr<ClipboardSink> clipboard_sink() {
  std::lock_guard lock(sink_mutex());
  return sink_slot();
}

Result<ClipboardImage, CopyError> prepare_clipboard_image(const std::uint8_t* pixels, std::uint64_t len,
                                                          std::uint32_t width, std::uint32_t height) {
  // width x height x 4 always fits 64 bits here: both sides are 32-bit.
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  // A 1920 x 1080 picture needs 8,294,400 bytes: a shorter buffer is refused, and in a longer one
  // the extra bytes are ignored.
  if (width == 0 || height == 0 || !pixels || len < needed) return tl::make_unexpected(CopyError::Kind::NoPixels);
  // Checked before encoding: a picture the bitmap cannot carry is refused
  // without spending gigabytes on a PNG first.
  if (!fits_dib(width, height)) return tl::make_unexpected(CopyError::Kind::TooLarge);

  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  const std::size_t count = std::size_t{width} * height;
  // Reorders BGRA to RGB and drops the alpha byte: 10 20 30 255 becomes 30 20 10.
  for (std::size_t i = 0; i < count; ++i) {
    rgb[i * 3 + 0] = pixels[i * 4 + 2];
    rgb[i * 3 + 1] = pixels[i * 4 + 1];
    rgb[i * 3 + 2] = pixels[i * 4 + 0];
  }
  auto png = encode_clipboard_png(rgb.data(), width, height);
  if (!png) return tl::make_unexpected(CopyError(CopyError::Kind::Encode, png.error()));
  rgb = {};
  return ClipboardImage{std::move(*png), pack_bmp_file(pixels, width, height)};
}

Result<void, CopyError> copy_png_to_clipboard(ClipboardSink& sink, const std::uint8_t* pixels, std::uint64_t len,
                                              std::uint32_t width, std::uint32_t height) {
  auto image = prepare_clipboard_image(pixels, len, width, height);
  if (!image) return tl::make_unexpected(image.error());
  return sink.put_image(std::move(*image));
}

TextResult<void> PanelPictureClipboard::copy_png_to_clipboard(const std::uint8_t* pixels, std::uint64_t len,
                                                              std::uint32_t width, std::uint32_t height) {
  auto sink = clipboard_sink();
  if (!sink) return fail("clipboard: there is no clipboard in this session");
  // The app:: is needed: inside this member the bare name would find the member itself, not the
  // free function.
  auto copied = app::copy_png_to_clipboard(*sink, pixels, len, width, height);
  if (!copied) return fail(message(copied.error()));
  return {};
}

}  // namespace borvix::app
