#pragma once
// X pixel formats and the conversion of their images to and from B,G,R,A with
// 8 bits a channel. Root images of a 24-bit screen are B,G,R,X in memory with
// X = 0 and take a straight copy; deeper and shallower screens (30-bit, 16-bit)
// go channel by channel through their masks.
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace borvix::capture::x11 {

struct PixelFormat {
  std::uint8_t depth = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t scanline_pad = 0;
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
  bool lsb_first = true;

  // 32 bits per pixel with red, green and blue in the bytes 2, 1, 0.
  bool is_bgra8() const;
  // Whole bytes a pixel and a mask for each channel: what PixelReader and
  // PixelWriter handle.
  bool is_convertible() const;
  // "Bgra8", or "depth 16 at 16 bits per pixel" and the like.
  std::string name() const;
  std::uint64_t bytes_per_line(std::uint32_t width) const;
};

// The layout of images of `depth` with a visual's masks on this connection:
// bits per pixel and padding from the server's pixmap formats, its byte order.
PixelFormat pixel_format_of(xcb_connection_t* conn, std::uint8_t depth, std::uint32_t red_mask,
                            std::uint32_t green_mask, std::uint32_t blue_mask);
// The same for the screen's root visual.
PixelFormat screen_pixel_format(xcb_connection_t* conn, const xcb_screen_t* screen);

// Reads pixels of a convertible format as B,G,R with alpha 255, each channel
// scaled to 8 bits and rounded to the nearest value.
class PixelReader {
 public:
  explicit PixelReader(const PixelFormat& format);
  void row(const std::uint8_t* src, std::uint8_t* bgra, std::uint32_t width) const;

 private:
  // A field's value is (pixel >> shift) & limit, with bits beyond 16 of a
  // wider field left out; `scaled` maps each value to 8 bits.
  struct Channel {
    int shift = 0;
    std::uint32_t limit = 0;
    std::vector<std::uint8_t> scaled{0};
  };
  static Channel channel(std::uint32_t mask);
  template <class Load>
  void read_with(Load load, unsigned bytes, const std::uint8_t* src, std::uint8_t* bgra, std::uint32_t width) const;
  PixelFormat format_;
  Channel red_, green_, blue_;
  std::vector<std::uint32_t> whole_;  // B,G,R,A of every 16-bit pixel
};

// Writes B,G,R pixels (the fourth byte ignored) in a convertible format, each
// 8-bit channel scaled to its mask's width and rounded to the nearest value.
class PixelWriter {
 public:
  explicit PixelWriter(const PixelFormat& format);
  void row(const std::uint8_t* bgra, std::uint8_t* dst, std::uint32_t width) const;

 private:
  static std::array<std::uint32_t, 256> channel(std::uint32_t mask);
  PixelFormat format_;
  std::array<std::uint32_t, 256> red_{}, green_{}, blue_{};
};

// Copies `height` rows of a Bgra8 image, setting alpha to 255. Rows of `src_stride`
// bytes in, `4 × width` bytes out.
void copy_bgrx_rows(const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst, std::uint32_t width,
                    std::uint32_t height);
// A new packed frame buffer (4 × width bytes per row) of the image with alpha 255.
std::vector<std::uint8_t> frame_from_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride,
                                          std::uint32_t width, std::uint32_t height);
// The same for any convertible format, through its masks.
void convert_rows(const PixelFormat& format, const std::uint8_t* src, std::uint64_t src_stride, std::uint8_t* dst,
                  std::uint32_t width, std::uint32_t height);

}  // namespace borvix::capture::x11
