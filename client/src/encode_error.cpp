/*
 * Builds the errors of the picture pipeline and turns them into text, and maps image formats to
 * and from their names. Each factory stores its arguments in general-purpose slots whose meaning
 * depends on the kind, and message reads back the slots that kind filled. A change to one side
 * therefore needs the matching change on the other.
 */
#include <fmt/format.h>

#include "borvix/client/picture.hpp"

namespace borvix::client {

EncodeError EncodeError::empty(std::uint32_t width, std::uint32_t height) {
  EncodeError e(Kind::Empty);
  e.a_ = width;
  e.b_ = height;
  return e;
}
// held and needed are byte counts in 64-bit slots of their own, because they can exceed what the
// 32-bit dimensions hold.
EncodeError EncodeError::buffer_too_small(std::uint32_t width, std::uint32_t height, std::uint64_t held,
                                          std::uint64_t needed) {
  EncodeError e(Kind::BufferTooSmall);
  e.a_ = width;
  e.b_ = height;
  e.held_ = held;
  e.needed_ = needed;
  return e;
}
EncodeError EncodeError::black(std::uint32_t width, std::uint32_t height) {
  EncodeError e(Kind::Black);
  e.a_ = width;
  e.b_ = height;
  return e;
}
EncodeError EncodeError::too_large_for_jpeg(std::uint32_t width, std::uint32_t height) {
  EncodeError e(Kind::TooLargeForJpeg);
  e.a_ = width;
  e.b_ = height;
  return e;
}
// The only kind that uses all four dimension slots: source size in a_ and b_, target size in c_
// and d_.
EncodeError EncodeError::resize(std::uint32_t width, std::uint32_t height, std::uint32_t target_width,
                                std::uint32_t target_height) {
  EncodeError e(Kind::Resize);
  e.a_ = width;
  e.b_ = height;
  e.c_ = target_width;
  e.d_ = target_height;
  return e;
}
// The encoder's own detail is kept without a prefix; message adds "webp encoding failed: " in
// front.
EncodeError EncodeError::webp(std::string text) {
  EncodeError e(Kind::Webp);
  e.text_ = std::move(text);
  return e;
}
EncodeError EncodeError::jpeg(std::string text) {
  EncodeError e(Kind::Jpeg);
  e.text_ = std::move(text);
  return e;
}

std::string message(const EncodeError& e) {
  switch (e.kind_) {
    case EncodeError::Kind::Empty:
      return fmt::format("region is empty ({}x{})", e.a_, e.b_);
    case EncodeError::Kind::BufferTooSmall:
      return fmt::format("buffer holds {} bytes but {}x{} packed BGRA needs {}", e.held_, e.a_, e.b_, e.needed_);
    case EncodeError::Kind::Black:
      return fmt::format("region is entirely black ({}x{}) \u2014 DRM-protected content?", e.a_, e.b_);
    case EncodeError::Kind::TooLargeForJpeg:
      return fmt::format("{}x{} exceeds the 65535px JPEG dimension limit", e.a_, e.b_);
    case EncodeError::Kind::Resize:
      return fmt::format("could not reduce {}x{} to {}x{}", e.a_, e.b_, e.c_, e.d_);
    case EncodeError::Kind::Webp:
      return "webp encoding failed: " + e.text_;
    case EncodeError::Kind::Jpeg:
      return "jpeg encoding failed: " + e.text_;
  }
  // Reached only if kind_ holds a value outside the cases above; the text is then empty.
  return {};
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpeg";
    case ImageFormat::Webp:
      return "webp";
  }
  // A value outside the enumerators is named like WebP, matching the content type fallback below.
  return "webp";
}

std::string_view image_format_content_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "image/png";
    case ImageFormat::Jpeg:
      return "image/jpeg";
    case ImageFormat::Webp:
      return "image/webp";
  }
  return "image/webp";
}

// Inverse of image_format_name. The match is exact and case-sensitive, so "jpg" and "PNG" both
// give nullopt, and the caller decides on a default.
std::optional<ImageFormat> image_format_from_name(std::string_view name) {
  if (name == "png") return ImageFormat::Png;
  if (name == "jpeg") return ImageFormat::Jpeg;
  if (name == "webp") return ImageFormat::Webp;
  return std::nullopt;
}

}  // namespace borvix::client
