#pragma once
// What a window presents through, behind an interface so the acquire, retry
// and present rules are the same for X11 windows and offscreen targets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvix::capture::render {

// A rectangle of whole window pixels: top-left corner, then size.
struct PixelBox {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

enum class AcquireStatus : std::uint8_t { Acquired, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };

// "Success" (for Acquired), "Suboptimal", "Timeout", "Occluded", "Outdated", "Lost", "Validation".
std::string_view acquire_status_name(AcquireStatus s);

enum class SurfaceFormat : std::uint8_t { Bgra8Unorm, Bgra8UnormSrgb, Rgba8Unorm, Rgba8UnormSrgb, Rgb10a2Unorm };
enum class PresentMode : std::uint8_t { Immediate, Mailbox, Fifo };

std::string_view surface_format_name(SurfaceFormat f);

struct SurfaceCapabilities {
  std::vector<SurfaceFormat> formats;
  std::vector<PresentMode> present_modes;
};

struct SurfaceConfiguration {
  SurfaceFormat format = SurfaceFormat::Bgra8Unorm;
  std::uint32_t width = 0, height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t max_frame_latency = 1;
  bool opaque = true;
  friend bool operator==(const SurfaceConfiguration&, const SurfaceConfiguration&) = default;
};

// A fresh number for a framebuffer made anew, never 0, never repeated.
std::uint64_t next_surface_generation();

class DrawSurface {
 public:
  virtual ~DrawSurface() = default;
  virtual SurfaceCapabilities capabilities() = 0;
  // Applies a configuration; false with a reason when the surface refuses it.
  virtual bool configure(const SurfaceConfiguration& config, std::string& why) = 0;
  // Makes the surface the current draw target: afterwards the GL framebuffer
  // `framebuffer()` is bound and sized as configured.
  virtual AcquireStatus acquire() = 0;
  virtual unsigned framebuffer() const = 0;
  // True when the framebuffer's bytes are read back as they lie and shown as
  // B,G,R,X: the programs then write blue into the first channel.
  virtual bool swaps_red_blue() const { return false; }
  // Shows what was drawn; false with a reason when the swap failed.
  virtual bool present(std::string& why) = 0;

  // Surfaces whose framebuffer keeps the last frame (not a swap chain) answer
  // a number that changes whenever that framebuffer is made anew; 0 means
  // nothing is kept, and every frame is drawn whole.
  virtual std::uint64_t contents_generation() const { return 0; }
  // Only this part of the framebuffer changed since the last present (none:
  // all of it). What is shown is still the whole frame.
  virtual void set_damage(const std::optional<PixelBox>& damage) { (void)damage; }
};

}  // namespace borvix::capture::render
