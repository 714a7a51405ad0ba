/*
 * Encodes a BGRA picture as an 8-bit RGBA PNG in memory through libpng. encode_png owns the output
 * vector and hands write_png a sink, which libpng passes back to the write callback for bytes and
 * to the error callback for the message. A failure jumps back into write_png, which frees the
 * writer and returns false.
 */
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "borvix/client/picture.hpp"

namespace borvix::client {

namespace {
struct PngSink {
  std::vector<std::uint8_t>* out;
  char error[256];
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + length);
}
// Nothing to flush in a vector, but a null callback would make libpng fall back to its stdio
// default.
void flush_bytes(png_structp) {}

// Must not return to libpng. strncpy leaves a cut text unterminated, hence the explicit last byte.
void on_error(png_structp png, png_const_charp text) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::strncpy(sink->error, text ? text : "unknown error", sizeof sink->error - 1);
  sink->error[sizeof sink->error - 1] = '\0';
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: the library leaves it by longjmp.
bool write_png(const BgraImage& image, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_error, on_warning);
  if (!png) {
    std::strcpy(sink->error, "could not create the writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::strcpy(sink->error, "could not create the header");
    return false;
  }
  // Errors from the calls below land here. png and info are not changed after this point, so their
  // values still hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, write_bytes, flush_bytes);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The file stores RGBA; this makes libpng swap blue and red in each row as it is written.
  png_set_bgr(png);
  const std::size_t stride = std::size_t(image.width) * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels + std::size_t(y) * stride);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

TextResult<std::vector<std::uint8_t>> encode_png(const BgraImage& image) {
  std::vector<std::uint8_t> out;
  PngSink sink{&out, {0}};
  if (!write_png(image, &sink)) return fail(std::string("png encoding failed: ") + sink.error);
  return out;
}

}  // namespace borvix::client
