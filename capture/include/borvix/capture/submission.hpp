#pragma once
// What a send from the overlay hands to the app: the encoded picture, the
// question, the preparation time, where the selection is and the tier.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "borvix/capture/tier.hpp"
#include "borvix/client/picture.hpp"

namespace borvix::capture {

// A rectangle in virtual-desktop physical pixels.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct CaptureSubmission {
  client::EncodedPicture picture;
  std::optional<std::string> question;  // trimmed; absent when blank
  std::chrono::steady_clock::duration local_time{};
  ScreenRect rect;  // the oldest region's desktop rectangle
  Tier tier = Tier::Fast;
};

}  // namespace borvix::capture
