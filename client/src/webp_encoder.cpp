/*
 * Turns RGB pixels, three bytes each, into a lossless WebP held in memory, using libwebp's
 * advanced encoding calls. The size is checked first, then the settings and the picture are
 * initialised, the pixels imported, and the encoder's output gathered in a memory writer whose
 * bytes are copied to the result. A failing libwebp step becomes an EncodeError, and the library's
 * error codes are put into words by one switch.
 */
#include <webp/encode.h>

#include "borvix/client/picture.hpp"

namespace borvix::client {

namespace {
const char* webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory while flushing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "a pointer parameter is null";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "picture has invalid width/height";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "partition is bigger than 512k";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition is bigger than 16M";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "error while flushing bytes";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "file is bigger than 4G";
    case VP8_ENC_ERROR_USER_ABORT:
      return "abort request by user";
    default:
      return "unknown error";
  }
}
}  // namespace

Result<std::vector<std::uint8_t>, EncodeError> encode_webp_lossless_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                                         std::uint32_t height) {
  // Checked before the casts to int below, so neither they nor width * 3 can overflow.
  if (width < 1 || height < 1 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    return tl::unexpected(EncodeError::webp(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION)));
  }
  // libwebp's standard settings with lossless on, as its own command-line
  // encoder uses them.
  WebPConfig config;
  // The init calls return 0 when the header compiled against and the linked library disagree on
  // the ABI.
  if (!WebPConfigInit(&config)) return tl::unexpected(EncodeError::webp("library version mismatch"));
  config.lossless = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return tl::unexpected(EncodeError::webp("library version mismatch"));
  // Keeps the imported pixels as ARGB; a conversion to YUV would already lose colour.
  picture.use_argb = 1;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  // The stride is width * 3, so rows must follow each other without padding.
  if (!WebPPictureImportRGB(&picture, rgb, static_cast<int>(width) * 3)) {
    // A failed import may leave the code at OK, which the switch would report as "unknown error".
    auto text = webp_error_text(picture.error_code == VP8_ENC_OK ? VP8_ENC_ERROR_OUT_OF_MEMORY : picture.error_code);
    WebPPictureFree(&picture);
    return tl::unexpected(EncodeError::webp(text));
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  const WebPEncodingError code = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) {
    // A failed encode can leave partial output in the writer, which owns that memory until it is
    // cleared.
    WebPMemoryWriterClear(&writer);
    return tl::unexpected(EncodeError::webp(webp_error_text(code)));
  }
  std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace borvix::client
