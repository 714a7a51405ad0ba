#pragma once
// Several selected regions laid into one picture: stacked top to bottom on a
// dark background, each optionally under its number.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "borvix/client/picture.hpp"
#include "borvix/common/result.hpp"

namespace borvix::client {

// The pixels of one region, borrowed (packed BGRA rows).
struct RegionPixels {
  const std::uint8_t* pixels = nullptr;
  std::uint64_t len = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ComposedPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class CompositeError {
 public:
  enum class Kind { AllBlack, Failed };
  static CompositeError all_black() { return CompositeError(Kind::AllBlack, {}); }
  static CompositeError failed(std::string text) { return CompositeError(Kind::Failed, std::move(text)); }
  Kind kind() const { return kind_; }
  // Failed: the EncodeError message.
  const std::string& text() const { return text_; }
  friend bool operator==(const CompositeError&, const CompositeError&) = default;

 private:
  CompositeError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};
// AllBlack: "every region is entirely black"; Failed: its text.
std::string message(const CompositeError& e);

// Rows of the digits 1 to 4, three bits each (4 = left column).
inline constexpr std::array<std::array<std::uint8_t, 5>, 4> BADGE_DIGITS{{
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
}};

Result<ComposedPicture, CompositeError> composite_regions(std::span<const RegionPixels> regions, bool hide_numbers,
                                                          bool skip_black_check);

// The composed picture as a view for the encoder, with make_bgra_image's checks.
Result<BgraImage, EncodeError> view_composed(const ComposedPicture& picture);

}  // namespace borvix::client
