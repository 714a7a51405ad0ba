#pragma once
// Turning selected pixels into the picture that is sent: the BGRA view, the
// black check, the box downscale and the WebP/JPEG encoder; PNG for the
// clipboard and the archive.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "borvix/common/result.hpp"

namespace borvix::client {

enum class ImageFormat { Png, Jpeg, Webp };
std::string_view image_format_name(ImageFormat format);          // "png", "jpeg", "webp"
std::string_view image_format_content_type(ImageFormat format);  // "image/png", ...
std::optional<ImageFormat> image_format_from_name(std::string_view name);

// A borrowed view of packed BGRA rows; never copies.
struct BgraImage {
  const std::uint8_t* pixels = nullptr;
  std::uint64_t len = 0;  // exactly width * height * 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct EncodeSettings {
  std::uint64_t max_bytes = 409600;  // 0: never try JPEG
  std::uint32_t max_side = 1200;     // 0: never downscale
  std::uint8_t jpeg_quality = 85;
};

struct EncodedPicture {
  std::vector<std::uint8_t> bytes;
  std::chrono::steady_clock::duration resize_time{};
  std::chrono::steady_clock::duration encode_time{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  ImageFormat format = ImageFormat::Webp;
};

class EncodeError {
 public:
  enum class Kind { Empty, BufferTooSmall, Black, TooLargeForJpeg, Resize, Webp, Jpeg };

  static EncodeError empty(std::uint32_t width, std::uint32_t height);
  static EncodeError buffer_too_small(std::uint32_t width, std::uint32_t height, std::uint64_t held,
                                      std::uint64_t needed);
  static EncodeError black(std::uint32_t width, std::uint32_t height);
  static EncodeError too_large_for_jpeg(std::uint32_t width, std::uint32_t height);
  static EncodeError resize(std::uint32_t width, std::uint32_t height, std::uint32_t target_width,
                            std::uint32_t target_height);
  static EncodeError webp(std::string text);
  static EncodeError jpeg(std::string text);

  Kind kind() const { return kind_; }
  std::uint32_t width() const { return a_; }
  std::uint32_t height() const { return b_; }
  friend bool operator==(const EncodeError&, const EncodeError&) = default;
  friend std::string message(const EncodeError& e);

 private:
  EncodeError(Kind k) : kind_(k) {}
  Kind kind_;
  std::uint32_t a_ = 0, b_ = 0, c_ = 0, d_ = 0;
  std::uint64_t held_ = 0, needed_ = 0;
  std::string text_;
};
std::string message(const EncodeError& e);

Result<BgraImage, EncodeError> make_bgra_image(const std::uint8_t* pixels, std::uint64_t len, std::uint32_t width,
                                               std::uint32_t height);
bool is_entirely_black(const BgraImage& image);
Result<EncodedPicture, EncodeError> encode_capture(const BgraImage& image, const EncodeSettings& settings);

// The sizes encode_capture aims for: the longer side becomes max_side.
std::pair<std::uint32_t, std::uint32_t> target_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side);
// Box-filter downscale of packed BGRA: output pixel i averages the source
// pixels whose centres lie in (i*s, (i+1)*s] on each axis. `out` is resized.
Result<std::vector<std::uint8_t>, EncodeError> downscale_box(const BgraImage& image, std::uint32_t target_width,
                                                             std::uint32_t target_height);

// The encoders on their own (benchmarks, the clipboard, the archive).
Result<std::vector<std::uint8_t>, EncodeError> encode_webp_lossless_rgb(const std::uint8_t* rgb, std::uint32_t width,
                                                                         std::uint32_t height);
Result<std::vector<std::uint8_t>, EncodeError> encode_jpeg_bgra(const BgraImage& image, int quality);
// A PNG of the BGRA pixels (RGBA, 8 bits per channel).
TextResult<std::vector<std::uint8_t>> encode_png(const BgraImage& image);

}  // namespace borvix::client
