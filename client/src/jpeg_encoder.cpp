/*
 * Encodes a BGRA image as a baseline JPEG in memory using libjpeg. encode_jpeg_bgra checks the
 * dimensions, lets compress drive the library, then copies the finished bytes into a vector and
 * frees the C buffer. During compression the library calls back into the sink functions to obtain
 * and enlarge that buffer. Library errors jump out through on_error and end up as an EncodeError.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "borvix/client/picture.hpp"

namespace borvix::client {

namespace {
struct ErrorManager {
  // Must stay the first member: the library holds a pointer to pub, and on_error casts it back to
  // the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  std::longjmp(err->jump, 1);
}

// Replaces the default handler, which would print library messages to stderr.
void on_message(j_common_ptr) {}

// The compressed bytes, in one malloc'd block that always belongs to us:
// growing it keeps a single owner, so every way out frees exactly `data`.
struct MemorySink {
  // First member for the same reason as in ErrorManager, as the sink callbacks cast cinfo->dest
  // back.
  jpeg_destination_mgr pub;
  unsigned char* data;
  std::size_t capacity;
};

constexpr std::size_t kFirstSinkBlock = 64 * 1024;

void sink_init(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<MemorySink*>(cinfo->dest);
  sink->data = static_cast<unsigned char*>(std::malloc(kFirstSinkBlock));
  if (!sink->data) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  sink->capacity = kFirstSinkBlock;
  sink->pub.next_output_byte = sink->data;
  sink->pub.free_in_buffer = sink->capacity;
}

boolean sink_grow(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<MemorySink*>(cinfo->dest);
  // The library calls this only with the block full.
  const std::size_t used = sink->capacity;
  auto* grown = static_cast<unsigned char*>(std::realloc(sink->data, used * 2));
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);  // `data` is still ours
  sink->data = grown;
  sink->capacity = used * 2;
  // Writing resumes right after the old contents. The first growth goes from 65536 to 131072
  // bytes, with 65536 of them free.
  sink->pub.next_output_byte = grown + used;
  sink->pub.free_in_buffer = sink->capacity - used;
  return TRUE;
}

// Nothing to flush: compress works out the size from what is left over. With a capacity of 131072
// and 31072 bytes free, the picture is 100000 bytes long.
void sink_term(j_compress_ptr) {}

// Kept free of objects with destructors: the library leaves it by longjmp.
// On success `sink->data` holds `*size` bytes; either way the caller frees it.
bool compress(const BgraImage& image, int quality, MemorySink* sink, std::size_t* size, char* error) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.output_message = on_message;
  err.text[0] = '\0';
  sink->data = nullptr;
  sink->capacity = 0;
  sink->pub.init_destination = sink_init;
  sink->pub.empty_output_buffer = sink_grow;
  sink->pub.term_destination = sink_term;
  // Has to be set before the first library call that can fail, because on_error jumps to this
  // point.
  if (setjmp(err.jump)) {
    std::memcpy(error, err.text, JMSG_LENGTH_MAX);
    error[JMSG_LENGTH_MAX - 1] = '\0';
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // Set after jpeg_create_compress, which clears the struct apart from the error manager.
  cinfo.dest = &sink->pub;
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  // Four bytes per pixel with the last one ignored, so alpha has no effect and no RGB copy is
  // needed.
  cinfo.in_color_space = JCS_EXT_BGRX;
  // Needs the input colour space set above, and overwrites many settings, so the adjustments must
  // follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);  // baseline tables
  cinfo.optimize_coding = FALSE;            // the standard Huffman tables
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    // A factor of 1 for every component keeps colour at full resolution, where the default would
    // halve it in both directions.
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t(image.width) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels + std::size_t(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  *size = sink->capacity - sink->pub.free_in_buffer;
  jpeg_destroy_compress(&cinfo);
  return true;
}
}  // namespace

Result<std::vector<std::uint8_t>, EncodeError> encode_jpeg_bgra(const BgraImage& image, int quality) {
  // JPEG stores width and height in 16-bit fields, hence the limit of 65535.
  if (image.width > 65535 || image.height > 65535) {
    return tl::unexpected(EncodeError::too_large_for_jpeg(image.width, image.height));
  }
  MemorySink sink{};
  std::size_t size = 0;
  char error[JMSG_LENGTH_MAX] = {0};
  const bool ok = compress(image, quality, &sink, &size, error);
  if (!ok) {
    // Also fine when the first allocation failed, since data is then null and free ignores null.
    std::free(sink.data);
    return tl::unexpected(EncodeError::jpeg(error[0] ? error : "unknown error"));
  }
  std::vector<std::uint8_t> out(sink.data, sink.data + size);
  std::free(sink.data);
  return out;
}

}  // namespace borvix::client
