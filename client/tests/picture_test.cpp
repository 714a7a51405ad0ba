#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "borvix/client/picture.hpp"

using namespace borvix::client;

namespace {
struct Pixels {
  std::vector<std::uint8_t> bytes;
  std::uint32_t w, h;
  BgraImage view() const { return *make_bgra_image(bytes.data(), bytes.size(), w, h); }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return bytes.data() + (std::size_t(y) * w + x) * 4; }
};

Pixels solid(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
  Pixels p{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  for (std::size_t i = 0; i < p.bytes.size(); i += 4) {
    p.bytes[i] = b;
    p.bytes[i + 1] = g;
    p.bytes[i + 2] = r;
    p.bytes[i + 3] = a;
  }
  return p;
}

// Noise that lossless WebP cannot squeeze, so the JPEG path is taken.
Pixels noise(std::uint32_t w, std::uint32_t h, unsigned seed = 1) {
  Pixels p{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
  std::mt19937 rng(seed);
  for (auto& b : p.bytes) b = static_cast<std::uint8_t>(rng());
  return p;
}
}  // namespace

TEST(BgraView, ChecksInOrder) {
  std::vector<std::uint8_t> buf(100);
  auto e = make_bgra_image(buf.data(), 99, 5, 5);
  ASSERT_FALSE(e);
  EXPECT_EQ(message(e.error()), "buffer holds 99 bytes but 5x5 packed BGRA needs 100");
  EXPECT_EQ(message(make_bgra_image(buf.data(), 100, 0, 5).error()), "region is empty (0x5)");
  EXPECT_EQ(message(make_bgra_image(buf.data(), 100, 4294967295u, 4294967295u).error()),
            "4294967295x4294967295 exceeds the 65535px JPEG dimension limit");
  auto ok = make_bgra_image(buf.data(), 100, 2, 3);  // longer buffer: only the first 24 bytes are viewed
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->len, 24u);
}

TEST(BlackCheck, SamplesThenFullPass) {
  auto black = solid(300, 200, 0, 0, 0, 255);
  EXPECT_TRUE(is_entirely_black(black.view()));
  auto e = encode_capture(black.view(), EncodeSettings{});
  ASSERT_FALSE(e);
  EXPECT_EQ(message(e.error()), "region is entirely black (300x200) \u2014 DRM-protected content?");
  // Column step is 5 here, so x = 3 is off the sampling grid.
  black.at(3, 7)[2] = 1;
  EXPECT_FALSE(is_entirely_black(black.view()));
  auto one = solid(1, 1, 0, 0, 0, 0);
  EXPECT_EQ(encode_capture(one.view(), EncodeSettings{}).error(), EncodeError::black(1, 1));
}

TEST(TargetSize, LongerSideBecomesMaxSide) {
  struct Case {
    std::uint32_t w, h, max, tw, th;
  };
  for (auto c : {Case{1200, 800, 1200, 1200, 800}, Case{1201, 800, 1200, 1200, 799},
                 Case{3840, 2160, 1200, 1200, 675}, Case{2500, 1, 1200, 1200, 1}, Case{1, 2500, 1200, 1, 1200},
                 Case{5000, 3000, 0, 5000, 3000}}) {
    EXPECT_EQ(target_size(c.w, c.h, c.max), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
  }
}

TEST(Downscale, EqualWeightBoxAverage) {
  // 4x1 to 2x1: each output averages two source pixels.
  Pixels p{{10, 0, 0, 255, 20, 0, 0, 255, 0, 100, 0, 0, 0, 101, 0, 0}, 4, 1};
  auto out = downscale_box(p.view(), 2, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<std::uint8_t>{15, 0, 0, 255, 0, 101, 0, 0}));  // 100.5 rounds up

  // 3x3 to 1x1: the plain mean of all nine.
  Pixels q = solid(3, 3, 0, 0, 0, 0);
  for (int i = 0; i < 9; ++i) q.bytes[i * 4] = static_cast<std::uint8_t>(i * 10);
  EXPECT_EQ((*downscale_box(q.view(), 1, 1))[0], 40);

  // 5 to 2 (s = 2.5): centres 0.5, 1.5, 2.5 go left, 3.5 and 4.5 right.
  Pixels r{{}, 5, 1};
  for (int v : {0, 0, 90, 60, 60}) r.bytes.insert(r.bytes.end(), {std::uint8_t(v), 0, 0, 0});
  auto five = downscale_box(r.view(), 2, 1);
  ASSERT_TRUE(five);
  EXPECT_EQ((*five)[0], 30);
  EXPECT_EQ((*five)[4], 60);
}

TEST(EncodeCapture, WebpForScreensJpegForNoiseAndSizesReported) {
  auto flat = solid(1201, 800, 30, 60, 90);
  auto webp = encode_capture(flat.view(), EncodeSettings{});
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->format, ImageFormat::Webp);
  EXPECT_EQ(std::make_tuple(webp->width, webp->height, webp->source_width, webp->source_height),
            std::make_tuple(1200u, 799u, 1201u, 800u));
  ASSERT_GE(webp->bytes.size(), 21u);
  EXPECT_EQ(std::string(webp->bytes.begin(), webp->bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(webp->bytes.begin() + 8, webp->bytes.begin() + 16), "WEBPVP8L");
  EXPECT_EQ(webp->bytes.size() % 2, 0u);

  auto rough = noise(600, 400);  // lossless WebP of noise is over 409600 bytes
  auto jpeg = encode_capture(rough.view(), EncodeSettings{});
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->format, ImageFormat::Jpeg);
  EXPECT_EQ(std::make_tuple(jpeg->width, jpeg->height), std::make_tuple(600u, 400u));
  // The JPEG won though it still exceeds the budget of 100 bytes.
  auto tiny_budget = encode_capture(rough.view(), EncodeSettings{.max_bytes = 100});
  ASSERT_TRUE(tiny_budget);
  EXPECT_EQ(tiny_budget->format, ImageFormat::Jpeg);
  EXPECT_GT(tiny_budget->bytes.size(), 100u);

  EXPECT_EQ(encode_capture(rough.view(), EncodeSettings{.max_bytes = 0})->format, ImageFormat::Webp);
  auto big = solid(2000, 10, 1, 2, 3);
  EXPECT_EQ(encode_capture(big.view(), EncodeSettings{.max_side = 0})->width, 2000u);
}

TEST(EncodeCapture, WebpOfExactlyTheBudgetStays) {
  auto rough = noise(200, 100, 7);
  auto no_jpeg = encode_capture(rough.view(), EncodeSettings{.max_bytes = 0});
  ASSERT_TRUE(no_jpeg);
  auto at_budget = encode_capture(rough.view(), EncodeSettings{.max_bytes = no_jpeg->bytes.size()});
  ASSERT_TRUE(at_budget);
  EXPECT_EQ(at_budget->format, ImageFormat::Webp);
  EXPECT_EQ(at_budget->bytes, no_jpeg->bytes);
}

TEST(JpegEncoder, BaselineJfif102FullChromaStandardTables) {
  auto rough = noise(64, 48);
  auto jpeg = encode_jpeg_bgra(rough.view(), 85);
  ASSERT_TRUE(jpeg);
  const auto& b = *jpeg;
  // SOI, then APP0 "JFIF\0" version 1.02, no density unit, density 1x1, no thumbnail.
  const std::vector<std::uint8_t> head = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                          0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  ASSERT_GT(b.size(), head.size());
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + head.size()), head);
  bool sof0 = false, other_app = false, restart = false, progressive = false;
  std::size_t dht_bytes = 0;
  for (std::size_t i = head.size(); i + 4 < b.size();) {
    if (b[i] != 0xFF) break;
    const std::uint8_t marker = b[i + 1];
    const std::size_t len = (b[i + 2] << 8) | b[i + 3];
    if (marker == 0xC0) {
      sof0 = true;
      ASSERT_EQ(b[i + 9], 3);  // three components
      for (int c = 0; c < 3; ++c) EXPECT_EQ(b[i + 11 + c * 3], 0x11) << "component " << c;
    }
    if (marker == 0xC2) progressive = true;
    if (marker >= 0xE1 && marker <= 0xEF) other_app = true;
    if (marker == 0xDD) restart = true;
    if (marker == 0xC4) dht_bytes += len;
    if (marker == 0xDA) break;
    i += 2 + len;
  }
  EXPECT_TRUE(sof0);
  EXPECT_FALSE(progressive);
  EXPECT_FALSE(other_app);
  EXPECT_FALSE(restart);
  // The four Annex K tables, each in its own segment: DC (2+1+16+12) and AC
  // (2+1+16+162) bytes, twice. Tables fitted to the picture would hold fewer codes.
  EXPECT_EQ(dht_bytes, 2u * (31 + 181));
}

// Runs in a child of its own: compresses noise whose JPEG cannot fit while
// every allocation past a small headroom fails, so the output stops growing
// after it has grown a few times. Exits 0 when that ends as a JPEG error, with
// every block freed once (the allocator aborts on a second free).
[[noreturn]] void encode_jpeg_with_little_memory() {
  const std::uint32_t w = 1500, h = 1500;
  const std::size_t size = std::size_t(w) * h * 4;
  // The pixels come from mmap, apart from the allocator being limited.
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) std::_Exit(3);
  auto* pixels = static_cast<std::uint8_t*>(mapped);
  std::uint32_t x = 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    pixels[i] = static_cast<std::uint8_t>(x >> 24);
  }
  auto view = make_bgra_image(pixels, size, w, h);
  if (!view) std::_Exit(4);
#if !defined(__SANITIZE_ADDRESS__)
  // Address space for about one more megabyte; the sanitizer's allocator is
  // limited by its options instead (set by the parent).
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages <= 0) std::_Exit(5);
  const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (1u << 20);
  const rlimit lim{limit, limit};
  if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(6);
#endif
  auto jpeg = encode_jpeg_bgra(*view, 85);
  if (jpeg) std::_Exit(1);
  std::_Exit(jpeg.error().kind() == EncodeError::Kind::Jpeg ? 0 : 2);
}

TEST(JpegEncoderDeathTest, OutOfMemoryAfterGrowingIsAnErrorFreedOnce) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer cannot run with a limited address space";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* before = std::getenv("ASAN_OPTIONS");
  const std::string saved = before ? before : "";
  // Read by the re-executed child: allocations over 1 MiB fail instead of aborting.
  ::setenv("ASAN_OPTIONS", (saved + ":allocator_may_return_null=1:max_allocation_size_mb=1").c_str(), 1);
  EXPECT_EXIT(encode_jpeg_with_little_memory(), ::testing::ExitedWithCode(0), "");
  if (before) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
}

TEST(PngEncoder, WritesSignatureAndSize) {
  auto p = solid(3, 2, 1, 2, 3);
  auto png = encode_png(p.view());
  ASSERT_TRUE(png) << png.error();
  const std::vector<std::uint8_t> sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 8), sig);
  EXPECT_EQ((*png)[19], 3);  // IHDR width, low byte
  EXPECT_EQ((*png)[23], 2);
}

TEST(Downscale, MatchesExactBoxAverageOnEveryPath) {
  // Reference: each output is the rounded-half-up mean of the source pixels
  // whose centres fall in its box, computed in exact integers.
  auto reference = [](const Pixels& p, std::uint32_t tw, std::uint32_t th) {
    std::vector<std::uint8_t> out(std::size_t(tw) * th * 4);
    auto owner = [](std::uint64_t j, std::uint64_t src, std::uint64_t dst) {
      return ((2 * j + 1) * dst + 2 * src - 1) / (2 * src) - 1;
    };
    std::vector<std::uint64_t> sums(out.size()), counts(std::size_t(tw) * th);
    for (std::uint32_t y = 0; y < p.h; ++y) {
      for (std::uint32_t x = 0; x < p.w; ++x) {
        const std::size_t o = owner(y, p.h, th) * tw + owner(x, p.w, tw);
        ++counts[o];
        for (int c = 0; c < 4; ++c) sums[o * 4 + c] += p.bytes[(std::size_t(y) * p.w + x) * 4 + c];
      }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t n = counts[i / 4];
      out[i] = static_cast<std::uint8_t>((2 * sums[i] + n) / (2 * n));
    }
    return out;
  };
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // Spans of up to four pixels, wider spans, a huge count and more than 257 rows per output.
  for (auto c : {Case{320, 180, 100, 56}, Case{97, 61, 40, 25}, Case{2500, 3, 1200, 1}, Case{33, 1000, 1, 30},
                 Case{10, 6000, 1, 20}, Case{64, 64, 63, 64}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th);
    auto p = noise(c.w, c.h, c.w * 31 + c.h);
    // Flat areas hit exact halves and the rounding boundary more often than noise does.
    for (std::size_t i = 0; i < p.bytes.size(); i += 8) p.bytes[i] = (i / 8) % 2 ? 1 : 2;
    auto got = downscale_box(p.view(), c.tw, c.th);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, reference(p, c.tw, c.th));
  }
  EXPECT_EQ(downscale_box(solid(4, 4, 1, 1, 1).view(), 5, 4).error(), EncodeError::resize(4, 4, 5, 4));
}

TEST(JpegEncoder, SameBytesAsTheReferenceToolAtTheseSettings) {
  // cjpeg with quality 85, 4:4:4 and baseline tables writes the same file,
  // except that it declares JFIF 1.01.
  auto rough = noise(64, 48, 3);
  const auto dir = std::filesystem::temp_directory_path();
  const auto ppm = dir / ("borvix-jpeg-" + std::to_string(getpid()) + ".ppm");
  const auto jpg = dir / ("borvix-jpeg-" + std::to_string(getpid()) + ".jpg");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n64 48\n255\n";
    for (std::size_t i = 0; i < rough.bytes.size(); i += 4) out << rough.bytes[i + 2] << rough.bytes[i + 1] << rough.bytes[i];
  }
  const std::string command =
      "cjpeg -quality 85 -sample 1x1 -baseline -outfile '" + jpg.string() + "' '" + ppm.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(jpg, std::ios::binary);
  std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(ppm);
  std::filesystem::remove(jpg);
  auto ours = encode_jpeg_bgra(rough.view(), 85);
  ASSERT_TRUE(ours);
  ASSERT_EQ(ours->size(), reference.size());
  EXPECT_EQ((*ours)[12], 2);
  reference[12] = 2;
  EXPECT_EQ(*ours, reference);
}
