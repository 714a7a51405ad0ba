/*
 * Builds two kinds of BGRA picture from fixed random seeds and hands out references to stored
 * copies. A request looks in a map keyed by width and height; on a miss, a generator paints the
 * picture pixel by pixel and the map keeps it. Entries are not removed, so later requests for that
 * size cost only a lookup. The maps have no lock, so calls from several threads must be serialised
 * outside.
 */
#include "test_pictures.hpp"

#include <cmath>
#include <map>
#include <random>

namespace bench {

namespace {
// Does no bounds check: callers keep x and y inside the picture. The row offset is widened to
// size_t before multiplying.
void put(Picture& p, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t* px = p.bgra.data() + (std::size_t(y) * p.width + x) * 4;
  px[0] = b;
  px[1] = g;
  px[2] = r;
  px[3] = 255;
}

// The right and bottom edges are exclusive and clamped to the picture; a start at or past its end
// paints nothing.
void rect(Picture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t r,
          std::uint8_t g, std::uint8_t b) {
  for (std::uint32_t y = y0; y < std::min(y1, p.height); ++y) {
    for (std::uint32_t x = x0; x < std::min(x1, p.width); ++x) put(p, x, y, r, g, b);
  }
}

Picture make_screenshot(std::uint32_t w, std::uint32_t h) {
  Picture p{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  std::mt19937 rng(42);
  rect(p, 0, 0, w, h, 250, 250, 248);
  rect(p, 0, 0, w, h / 30, 45, 48, 56);        // title bar
  rect(p, 0, h / 30, w / 6, h, 236, 238, 242);  // sidebar
  const std::uint32_t glyph_h = std::max<std::uint32_t>(8, h / 90);
  const std::uint32_t line = glyph_h * 2;
  for (std::uint32_t y = h / 30 + line; y + glyph_h < h; y += line) {
    std::uint32_t x = w / 6 + 40;
    const std::uint32_t end = w - 40 - (rng() % (w / 4));
    while (x < end) {
      const std::uint32_t word = 3 + rng() % 8;
      for (std::uint32_t c = 0; c < word && x < end; ++c) {
        const std::uint32_t gw = glyph_h / 2 + rng() % (glyph_h / 3 + 1);
        // A glyph: a few strokes with anti-aliased grey edges.
        for (std::uint32_t s = 0; s < 3; ++s) {
          const std::uint32_t sx = x + rng() % gw, sy = y + rng() % (glyph_h / 2);
          const bool vertical = rng() & 1;
          // A vertical stroke stops at the glyph's bottom: with height 12 and a start 5 rows down,
          // it gets 7 rows.
          const std::uint32_t len = vertical ? glyph_h - (sy - y) : gw / 2 + 1;
          for (std::uint32_t i = 0; i < len; ++i) {
            const std::uint32_t px = vertical ? sx : sx + i, py = vertical ? sy + i : sy;
            if (px < w && py < h) put(p, px, py, 30, 32, 36);
            // In a horizontal stroke the next step paints over this grey pixel, leaving only the
            // last one; a vertical stroke keeps a grey column on its right.
            if (px + 1 < w && py < h) put(p, px + 1, py, 140, 142, 146);
          }
        }
        x += gw + 1;
      }
      x += glyph_h;
    }
  }
  // A code block and a coloured button.
  rect(p, w / 3, h / 2, w / 3 * 2, h / 2 + h / 8, 40, 44, 52);
  rect(p, w - w / 8, h - h / 12, w - w / 40, h - h / 30, 30, 110, 220);
  return p;
}

Picture make_photo(std::uint32_t w, std::uint32_t h) {
  Picture p{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.f, 6.f);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float fx = float(x) / w, fy = float(y) / h;
      const float sky = 1.f - fy;
      float r = 90 + 120 * sky + 30 * std::sin(fx * 9 + fy * 4);
      float g = 110 + 100 * sky + 25 * std::sin(fx * 5 - fy * 7);
      float b = 140 + 90 * sky + 20 * std::cos(fx * 11);
      // One noise value serves all three channels, so the grain changes brightness rather than
      // hue.
      const float n = noise(rng);
      // Red peaks near 240 before noise and blue near 250, so noise can pass 255; converting an
      // out-of-range float to a byte is undefined.
      auto clamp = [](float v) { return static_cast<std::uint8_t>(std::fmin(255.f, std::fmax(0.f, v))); };
      put(p, x, y, clamp(r + n), clamp(g + n), clamp(b + n));
    }
  }
  return p;
}

// Returned references survive later insertions because std::map does not move its elements.
template <class Make>
const Picture& cached(std::map<std::pair<std::uint32_t, std::uint32_t>, Picture>& cache, std::uint32_t w,
                      std::uint32_t h, Make make) {
  auto it = cache.find({w, h});
  if (it == cache.end()) it = cache.emplace(std::make_pair(w, h), make(w, h)).first;
  return it->second;
}
}  // namespace

const Picture& screenshot(std::uint32_t width, std::uint32_t height) {
  static std::map<std::pair<std::uint32_t, std::uint32_t>, Picture> cache;
  return cached(cache, width, height, make_screenshot);
}

const Picture& photo(std::uint32_t width, std::uint32_t height) {
  // Kept apart from the screenshot map, since both use the same size keys.
  static std::map<std::pair<std::uint32_t, std::uint32_t>, Picture> cache;
  return cached(cache, width, height, make_photo);
}

}  // namespace bench
