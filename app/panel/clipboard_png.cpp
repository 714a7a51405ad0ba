/*
 * Encodes RGB pixels as PNG in memory with libpng, in two passes, and keeps one result. The
 * callbacks append output to a vector and record error text through a Sink that each pass has for
 * itself. An error jumps from on_error back into write_png, which returns false, and
 * encode_rgb_png turns that into a text result. The two passes share only the input pixels, which
 * they just read.
 */
#include "app/panel/clipboard_png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

namespace borvix::app {

namespace {

// Given to libpng both as its error pointer and as its I/O pointer. The fixed array lets on_error
// store a message without creating an object that the jump would skip.
struct Sink {
  std::vector<std::uint8_t>* out;
  char error[256];
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + length);
}
// Supplied although there is nothing to flush: without it libpng would fall back to its default,
// which treats the I/O pointer as a FILE.
void flush_bytes(png_structp) {}
// Must not return, since libpng cannot continue after an error. At most 255 bytes are copied, and
// the last byte is set to zero because strncpy adds no terminator to longer text.
void on_error(png_structp png, png_const_charp text) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::strncpy(sink->error, text ? text : "unknown error", sizeof sink->error - 1);
  sink->error[sizeof sink->error - 1] = '\0';
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Free of objects with destructors: libpng leaves it by longjmp.
bool write_png(Sink* sink, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int filters) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_error, on_warning);
  if (!png) {
    std::strcpy(sink->error, "could not start the encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::strcpy(sink->error, "could not start the encoder");
    return false;
  }
  // Errors in the libpng calls below resume here. Both pointers were set before setjmp and stay
  // unchanged until the final destroy, so they are still valid for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, write_bytes, flush_bytes);
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Widened before multiplying: in a 40,000 x 40,000 picture the last row starts at byte
  // 4,799,880,000, beyond 32 bits.
  const std::size_t stride = std::size_t{width} * 3;
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + std::size_t{y} * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

TextResult<std::vector<std::uint8_t>> encode_rgb_png(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                                                     PngRowFilter filter) {
  std::vector<std::uint8_t> out;
  Sink sink{&out, {0}};
  const int filters = filter == PngRowFilter::None ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
  if (!write_png(&sink, rgb, width, height, filters)) return fail(sink.error);
  return out;
}

TextResult<std::vector<std::uint8_t>> encode_clipboard_png(const std::uint8_t* rgb, std::uint32_t width,
                                                           std::uint32_t height) {
  // The two encodings are independent: the filtered one runs beside this thread when it can.
  std::optional<TextResult<std::vector<std::uint8_t>>> filtered;
  std::thread beside;
  try {
    beside = std::thread([&] { filtered = encode_rgb_png(rgb, width, height, PngRowFilter::Adaptive); });
  } catch (const std::system_error&) {
  }
  auto plain = encode_rgb_png(rgb, width, height, PngRowFilter::None);
  // If the thread could not start, the filtered pass runs here after the plain one. The join must
  // come before any return, because the thread writes to a local variable and destroying a
  // joinable thread ends the process.
  if (beside.joinable())
    beside.join();
  else
    filtered = encode_rgb_png(rgb, width, height, PngRowFilter::Adaptive);
  if (!plain) return plain;
  if (!*filtered) return std::move(*filtered);
  return (*filtered)->size() < plain->size() ? std::move(*filtered) : std::move(plain);
}

}  // namespace borvix::app
