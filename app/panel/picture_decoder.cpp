/*
 * Decodes PNG, JPEG and WebP bytes into one layout, tightly packed BGRA rows. decode_picture picks
 * the decoder from the given format, and each decoder works in the same order: read the header,
 * check the dimensions with within_limit, allocate, then decode into the buffer. That order
 * matters, because the dimensions come from the data and decide how much is allocated. Failures
 * come back as text results.
 */
#include "app/panel/picture_decoder.hpp"

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>
#include <memory>

namespace borvix::app {

namespace {

// Counts four bytes a pixel in 64 bits, which holds even the largest PNG sides of 2^31-1. With the
// default limit 10000x10000 passes at 400,000,000 bytes, while 12000x12000 needs 576,000,000 and
// is refused.
TextResult<void> within_limit(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  if (width == 0 || height == 0) return fail("the picture has no pixels");
  if (width * height * 4 > limit)
    return fail(fmt::format("a {}x{} picture needs more than {} MiB to decode", width, height, limit >> 20));
  return {};
}

TextResult<DecodedPicture> decode_png(std::string_view bytes, std::uint64_t limit) {
  png_image image;
  // libpng's simplified API requires a zeroed structure with the version set before reading
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    std::string why = image.message;
    png_image_free(&image);
    return fail(why);
  }
  if (auto ok = within_limit(image.width, image.height, limit); !ok) {
    // The header read left libpng state allocated, so leaving before the finish call must free it.
    png_image_free(&image);
    return tl::make_unexpected(ok.error());
  }
  // Must be set before PNG_IMAGE_SIZE, which computes the buffer size from the format.
  image.format = PNG_FORMAT_BGRA;  // grey spread to three channels, 16 bits reduced, alpha added opaque
  DecodedPicture out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.bgra.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return fail(why);
  }
  // No free is needed here, as png_image_finish_read releases the read state itself.
  return out;
}

TextResult<DecodedPicture> decode_jpeg(std::string_view bytes, std::uint64_t limit) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return fail(tjGetErrorStr2(nullptr));
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, size, &width, &height, &subsampling, &colorspace) != 0)
    return fail(tjGetErrorStr2(handle.get()));
  if (auto ok = within_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limit); !ok)
    return tl::make_unexpected(ok.error());
  DecodedPicture out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  // Only a fatal error rejects the picture. A warning, as for data that ends early, keeps what was
  // decoded. The pitch of 0 means rows without padding.
  if (tjDecompress2(handle.get(), data, size, out.bgra.data(), width, 0, height, TJPF_BGRA, 0) != 0 &&
      tjGetErrorCode(handle.get()) == TJERR_FATAL)
    return fail(tjGetErrorStr2(handle.get()));
  return out;
}

TextResult<DecodedPicture> decode_webp(std::string_view bytes, std::uint64_t limit) {
  auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int width = 0, height = 0;
  if (!WebPGetInfo(data, bytes.size(), &width, &height)) return fail("not a WebP picture");
  if (auto ok = within_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limit); !ok)
    return tl::make_unexpected(ok.error());
  DecodedPicture out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  // The stride is four bytes a pixel, matching the buffer allocated above; WebP sides are at most
  // 16383, so it fits an int.
  if (!WebPDecodeBGRAInto(data, bytes.size(), out.bgra.data(), out.bgra.size(), width * 4))
    return fail("the WebP data is damaged");
  return out;
}

}  // namespace

TextResult<DecodedPicture> decode_picture(std::string_view bytes, client::ImageFormat format,
                                          std::uint64_t memory_limit) {
  switch (format) {
    case client::ImageFormat::Png:
      return decode_png(bytes, memory_limit);
    case client::ImageFormat::Jpeg:
      return decode_jpeg(bytes, memory_limit);
    case client::ImageFormat::Webp:
      return decode_webp(bytes, memory_limit);
  }
  return fail("unknown picture format");
}

}  // namespace borvix::app
