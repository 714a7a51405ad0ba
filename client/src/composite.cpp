/*
 * Stacks up to four regions into one picture, top to bottom and left-aligned, each under a band
 * with its number unless numbers are hidden. The inputs are checked first, then the canvas size is
 * computed with overflow checks, and only then are pixels allocated, filled and copied. The
 * drawing loop advances by the same amounts that the height was summed from, so the two must
 * change together.
 */
#include "borvix/client/composite.hpp"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace borvix::client {

namespace {
constexpr std::uint32_t kMargin = 10;
constexpr std::uint32_t kGap = 10;
constexpr std::uint32_t kBand = 22;
constexpr std::uint32_t kCell = 3;
constexpr std::uint32_t kBadgeX = 13;
constexpr std::uint32_t kBadgeY = 3;
// Stored in the pixel byte order: blue, green, red, alpha.
constexpr std::uint8_t kBackground[4] = {0x14, 0x11, 0x0F, 0xFF};
constexpr std::uint8_t kBadge[4] = {0xFF, 0xFF, 0xFF, 0xFF};

// Returns false and leaves acc unchanged when the sum would not fit in 32 bits.
bool add(std::uint32_t& acc, std::uint32_t v) {
  if (acc > std::numeric_limits<std::uint32_t>::max() - v) return false;
  acc += v;
  return true;
}
}  // namespace

std::string message(const CompositeError& e) {
  return e.kind() == CompositeError::Kind::AllBlack ? "every region is entirely black" : e.text();
}

Result<BgraImage, EncodeError> view_composed(const ComposedPicture& picture) {
  return make_bgra_image(picture.pixels.data(), picture.pixels.size(), picture.width, picture.height);
}

Result<ComposedPicture, CompositeError> composite_regions(std::span<const RegionPixels> regions, bool hide_numbers,
                                                          bool skip_black_check) {
  std::vector<BgraImage> views;
  views.reserve(regions.size());
  for (const auto& r : regions) {
    auto v = make_bgra_image(r.pixels, r.len, r.width, r.height);
    if (!v) return tl::unexpected(CompositeError::failed(message(v.error())));
    views.push_back(*v);
  }
  // An empty list is left to the check below; here it would count as all black.
  if (!skip_black_check && !views.empty()) {
    bool all_black = true;
    for (const auto& v : views) {
      if (!is_entirely_black(v)) {
        all_black = false;
        break;
      }
    }
    if (all_black) return tl::unexpected(CompositeError::all_black());
  }
  const std::size_t n = std::min<std::size_t>(views.size(), 4);
  if (n == 0) return tl::unexpected(CompositeError::failed(message(EncodeError::empty(0, 0))));

  const std::uint32_t band = hide_numbers ? 0 : kBand;
  std::uint32_t widest = 0;
  for (std::size_t i = 0; i < n; ++i) widest = std::max(widest, views[i].width);
  std::uint32_t width = widest;
  std::uint32_t height = kMargin;
  // Regions of 100x50 and 80x30 give a width of 100 + 20 = 120 and a height of 10 + (22 + 50 + 10)
  // + (22 + 30 + 10) = 154, or 110 with numbers hidden.
  bool fits = add(width, 2 * kMargin);
  for (std::size_t i = 0; i < n && fits; ++i) {
    fits = add(height, band) && add(height, views[i].height) && add(height, kGap);
  }
  // Captures by reference, so the error reports the sizes as far as they were summed.
  auto too_large = [&] {
    return tl::unexpected(CompositeError::failed(message(EncodeError::too_large_for_jpeg(width, height))));
  };
  if (!fits) return too_large();
  const std::uint64_t row = std::uint64_t(width) * 4;
  // Divides instead of multiplying, as the product itself could wrap; height is at least kMargin,
  // so never zero.
  if (row > std::numeric_limits<std::uint64_t>::max() / height ||
      row * height > std::numeric_limits<std::size_t>::max()) {
    return too_large();
  }
  ComposedPicture out;
  out.width = width;
  out.height = height;
  // A canvas that cannot be allocated is reported, not thrown across the module.
  try {
    out.pixels.resize(row * height);
  } catch (const std::bad_alloc&) {
    return too_large();
  }
  std::uint8_t* canvas = out.pixels.data();
  for (std::uint64_t i = 0; i < std::uint64_t(width) * height; ++i) std::memcpy(canvas + i * 4, kBackground, 4);

  // Clips to the canvas: a region one pixel wide makes it 21 wide, while the badge reaches x = 21.
  auto put = [&](std::uint64_t x, std::uint64_t y) {
    if (x < width && y < height) std::memcpy(canvas + (y * width + x) * 4, kBadge, 4);
  };
  std::uint64_t top = kMargin;
  for (std::size_t i = 0; i < n; ++i) {
    const BgraImage& v = views[i];
    if (band == kBand && i < 4) {
      const auto& digit = BADGE_DIGITS[i];
      for (std::uint32_t r = 0; r < 5; ++r) {
        for (std::uint32_t c = 0; c < 3; ++c) {
          // Bit 4 is the left column and bit 1 the right, so a row value of 5 paints the two outer
          // cells. Five rows of 3 pixels from offset 3 end at 18, inside the 22-pixel band.
          if (!(digit[r] & (4u >> c))) continue;
          for (std::uint32_t dy = 0; dy < kCell; ++dy) {
            for (std::uint32_t dx = 0; dx < kCell; ++dx) {
              put(kBadgeX + kCell * c + dx, top + kBadgeY + kCell * r + dy);
            }
          }
        }
      }
    }
    const std::uint64_t y0 = top + band;
    const std::size_t src_row = std::size_t(v.width) * 4;
    for (std::uint32_t y = 0; y < v.height; ++y) {
      if (y0 + y >= height) break;
      // Rows are copied one by one because the canvas is wider than the region; the rest of the
      // row stays background.
      std::memcpy(canvas + ((y0 + y) * width + kMargin) * 4, v.pixels + std::size_t(y) * src_row, src_row);
    }
    top += band + v.height + kGap;
  }
  return out;
}

}  // namespace borvix::client
