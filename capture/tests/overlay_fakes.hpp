/*
 * Lets tests drive an Overlay without a screen or a real clipboard and then read back what it did.
 * OverlayRig builds the Overlay over the fakes, gives up their ownership and keeps plain pointers
 * to the window and platform fakes for inspection. Input goes from the rig's helpers through
 * event() into handle_window_event; the overlay's replies land in the record fields of the fakes
 * and, for outcomes, in the channel that drain() empties. Time stands still until a test changes
 * the clock. The frame builders stand apart from the rig, and unique_frame makes pixels that tell
 * where they came from.
 */
#pragma once
// Fakes of the overlay's window and platform layers, a fixed glyph map and a
// frame of unique pixel values, shared by the overlay tests.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "borvix/capture/capture_thread_state.hpp"
#include "borvix/capture/overlay/overlay_input.hpp"
#include "borvix/capture/overlay/overlay_windows.hpp"
#include "overlay/overlay.hpp"

namespace borvix::capture::overlay_testing {

// Every printable character advances 10 px; glyph boxes 8 x 12; "×" 10 as well.
inline OverlayFont fixed_font() {
  OverlayFont f;
  f.ascent = 13;
  f.line_height = 17;
  f.size_px = 17;
  f.atlas_width = 1024;
  f.atlas_height = 32;
  // The atlas x is the character code itself, so a test can tell from a placed quad which
  // character it shows: '1' gives 49.
  for (char32_t c = 0x21; c <= 0x7E; ++c) f.glyphs[c] = GlyphEntry{float(c), 1, 8, 12, 1, -12, 10};
  // The space lies outside the loop's range and has an empty box, but it still advances like the
  // other characters.
  f.glyphs[U' '] = GlyphEntry{0, 0, 0, 0, 0, 0, 10};
  f.glyphs[0xD7] = GlyphEntry{200, 1, 8, 12, 1, -12, 10};
  return f;
}

inline DisplayInfo display(std::uint32_t id, std::uint32_t w, std::uint32_t h, std::int32_t x = 0, std::int32_t y = 0,
                           std::uint8_t orientation = 0) {
  DisplayInfo d;
  d.id = id;
  d.width = w;
  d.height = h;
  d.x = x;
  d.y = y;
  d.orientation = orientation;
  // A display counts as primary when it sits at the desktop origin, so display(9, 1000, 800, 1920,
  // 0) is not primary.
  d.primary = x == 0 && y == 0;
  return d;
}

// Pixel (x, y) of the frame holds B = x & 0xFF, G = y & 0xFF, R = (x >> 8) | ((y >> 8) << 4), A = 255.
inline CapturedFrame unique_frame(const DisplayInfo& d, std::uint64_t padding = 0) {
  CapturedFrame f;
  f.display = d;
  auto size = frame_pixel_size(d);
  // The stride is in bytes and includes the padding: a row of 400 pixels with 12 bytes of padding
  // takes 1612 bytes.
  f.stride = std::uint64_t{size.width} * 4 + padding;
  // Padding bytes keep the value 0xEE, since the loops below write pixels only. Code that ignores
  // the stride then reads shifted rows and shows up in the comparison.
  f.pixels.assign(f.stride * size.height, 0xEE);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::uint32_t x = 0; x < size.width; ++x) {
      auto* p = f.pixels.data() + y * f.stride + x * 4;
      p[0] = static_cast<std::uint8_t>(x & 0xFF);
      p[1] = static_cast<std::uint8_t>(y & 0xFF);
      // The low four bits take bits 8 to 11 of x and the high four those of y, so positions stay
      // unique while both are below 4096. Pixel (300, 258) gets B = 44, G = 2 and R = 0x11.
      p[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
      p[3] = 255;
    }
  }
  return f;
}

inline CapturedFrame black_frame(const DisplayInfo& d) {
  CapturedFrame f;
  f.display = d;
  auto size = frame_pixel_size(d);
  f.stride = std::uint64_t{size.width} * 4;
  f.pixels.assign(f.stride * size.height, 0);
  for (std::size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 255;
  return f;
}

// Records what the overlay asks of its windows. The calls list keeps sync, upload, draw, show and
// hide in one sequence, so a test can check their order across displays.
struct FakeWindows final : OverlayWindows {
  std::vector<DisplayInfo> list;
  OverlayFont glyph_font = fixed_font();
  std::vector<std::string> calls;
  std::map<std::uint32_t, bool> visible;
  std::vector<float> atlas_sizes;
  std::uint32_t held_width = 0, held_height = 0;
  std::size_t held_uploads = 0;
  std::vector<std::array<std::uint32_t, 2>> held_picture_sizes;
  std::uint32_t texture_limit = 16384;
  int draws = 0;
  bool fail_draw = false;
  render::OverlayScene last_scene;
  std::vector<GlyphQuad> last_glyphs;

  // Displays whose new window's warm-up fails to present, as a lost surface would.
  std::vector<std::uint32_t> cold_displays;
  std::vector<std::string> warnings;

  TextResult<void> sync(const std::vector<DisplayInfo>& displays) override {
    for (const auto& d : displays) {
      // Freshness is judged against the list of the previous sync, so the list may be replaced
      // only after this loop. A cold display adds a warning but still joins the list, and sync
      // still succeeds.
      const bool fresh = std::find(list.begin(), list.end(), d) == list.end();
      if (fresh && std::find(cold_displays.begin(), cold_displays.end(), d.id) != cold_displays.end()) {
        warnings.push_back(
            "display " + std::to_string(d.id) +
            ": overlay warm-up did not present (lost); the first capture will be slower than the budget");
      }
    }
    list = displays;
    calls.push_back("sync");
    return {};
  }
  std::vector<DisplayInfo> displays() const override { return list; }
  // Handing the warnings over also empties the list, so a second call returns none until another
  // sync adds some.
  std::vector<std::string> take_warnings() override { return std::exchange(warnings, {}); }
  const OverlayFont& font() const override { return glyph_font; }
  void ensure_glyph_atlas(float px) override { atlas_sizes.push_back(px); }
  Result<void, CaptureError> upload_frame(std::uint32_t id, const CapturedFrame&) override {
    calls.push_back("upload " + std::to_string(id));
    return {};
  }
  std::uint32_t max_texture_size() const override { return texture_limit; }
  void set_held_pictures(std::uint32_t w, std::uint32_t h, std::span<const HeldUpload> pictures) override {
    held_width = w;
    held_height = h;
    held_uploads = pictures.size();
    held_picture_sizes.clear();
    // The sizes are copied out because the span does not own its elements. Each entry must point
    // to a picture, as the pointer is followed without a check.
    for (const auto& up : pictures) held_picture_sizes.push_back({up.picture->width, up.picture->height});
  }
  Result<void, CaptureError> draw(std::uint32_t id, const render::OverlayScene& scene,
                                  std::span<const GlyphQuad> glyphs) override {
    ++draws;
    // Scene and glyphs are stored before the failure is decided, so a failed draw is counted and
    // can be inspected too. The failure repeats until the test clears fail_draw.
    last_scene = scene;
    last_glyphs.assign(glyphs.begin(), glyphs.end());
    calls.push_back("draw " + std::to_string(id));
    if (fail_draw) return tl::make_unexpected(CaptureError::with_text(CaptureErrorKind::OverlaySurface, "lost"));
    return {};
  }
  void wait_idle(std::chrono::milliseconds) override {}
  void show(std::uint32_t id) override {
    visible[id] = true;
    calls.push_back("show " + std::to_string(id));
  }
  void hide(std::uint32_t id) override {
    visible[id] = false;
    calls.push_back("hide " + std::to_string(id));
  }
  // OverlayRig::window() repeats this formula, and the two must agree for events to reach the
  // right display: display 7 has window 1007.
  std::uint64_t native_window(std::uint32_t id) const override { return 1000 + id; }
  void resize_surface(std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

struct FakePlatform final : OverlayPlatform {
  std::optional<std::string> clipboard;
  bool clipboard_refuses = false;
  std::vector<PointerShape> cursors;
  std::vector<std::uint64_t> redraw_requests;
  std::optional<std::uint64_t> grabbed;

  std::vector<OverlayWindowEvent> translate(const _XEvent&) override { return {}; }
  void grab_input(std::uint64_t w) override { grabbed = w; }
  void release_input() override { grabbed.reset(); }
  void set_cursor(std::uint64_t, PointerShape s) override { cursors.push_back(s); }
  void request_redraw(std::uint64_t w) override { redraw_requests.push_back(w); }
  std::optional<std::string> clipboard_get_text() override {
    // Reading goes through the same cleaning as a real paste, so a stored "a\tb" comes back as "a
    // b", and text with nothing usable in it comes back as no text.
    return clipboard ? normalize_pasted_text(*clipboard) : std::nullopt;
  }
  bool clipboard_set_text(const std::string& text) override {
    // A refused or empty write leaves the earlier clipboard text in place.
    if (clipboard_refuses || text.empty()) return false;
    clipboard = text;
    return true;
  }
};

struct FakePictures final : PictureClipboard {
  struct Copy {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width, height;
  };
  std::vector<Copy> copies;
  std::optional<std::string> refusal;
  TextResult<void> copy_png_to_clipboard(const std::uint8_t* px, std::uint64_t len, std::uint32_t w,
                                         std::uint32_t h) override {
    if (refusal) return fail(*refusal);
    // The bytes are copied, so the record stays valid after the caller's buffer is gone.
    copies.push_back(Copy{std::vector<std::uint8_t>(px, px + len), w, h});
    return {};
  }
};

struct ManualClock final : Clock {
  // Starts at the clock's epoch and moves only when a test assigns to it.
  std::chrono::steady_clock::time_point t{};
  std::chrono::steady_clock::time_point now() const override { return t; }
  std::chrono::system_clock::time_point wall() const override { return {}; }
};

// An overlay over fakes, with the outcome channel's receiving end.
struct OverlayRig {
  CaptureThreadState state;
  OutcomeReceiver outcomes;
  FakeWindows* windows;
  FakePlatform* platform;
  std::shared_ptr<FakePictures> pictures = std::make_shared<FakePictures>();
  ManualClock clock;
  // Declared last so that it is destroyed first, while the state, the pictures and the clock it
  // was built with still exist.
  std::unique_ptr<Overlay> overlay;

  explicit OverlayRig(std::vector<DisplayInfo> displays = {display(7, 1920, 1080)}) {
    auto [tx, rx] = make_channel<OverlayOutcome>();
    state.outcomes = std::move(tx);
    outcomes = std::move(rx);
    auto w = std::make_unique<FakeWindows>();
    // Filling the list directly makes the displays known from the start without leaving a "sync"
    // entry in calls.
    w->list = displays;
    // The plain pointer has to be taken before the move below, which leaves w null. It is valid
    // only as long as the fake it points to.
    windows = w.get();
    auto p = std::make_unique<FakePlatform>();
    platform = p.get();
    overlay = std::make_unique<Overlay>(state, std::move(w), std::move(p), pictures, clock);
  }

  std::vector<OverlayOutcome> drain() {
    std::vector<OverlayOutcome> out;
    while (auto o = outcomes.try_recv()) out.push_back(std::move(*o));
    return out;
  }

  // The id must belong to a display the overlay knows, because the result is dereferenced
  // unchecked.
  DisplayOverlay& view(std::uint32_t id = 7) { return *overlay->overlay_for(id); }
  std::uint64_t window(std::uint32_t id = 7) const { return 1000 + id; }

  void event(WindowEventKind kind, std::uint32_t id = 7) { overlay->handle_window_event({window(id), std::move(kind)}); }
  void move(double x, double y, std::uint32_t id = 7) { event(ev::PointerMoved{x, y}, id); }
  void press(std::uint32_t id = 7) { event(ev::Button{1, true}, id); }
  void release(std::uint32_t id = 7) { event(ev::Button{1, false}, id); }
  void drag(int x0, int y0, int x1, int y1, std::uint32_t id = 7) {
    // The pointer moves before the button goes down, so the drag starts at (x0, y0) and not
    // wherever the pointer was last.
    move(x0, y0, id);
    press(id);
    move(x1, y1, id);
    release(id);
  }
  void mods(bool shift, bool ctrl) { event(ev::Modifiers{shift, ctrl}); }
  void key(OverlayKey k, std::string text = {}, bool pressed = true) { event(ev::Key{k, pressed, std::move(text)}); }
  void type(const std::string& s) {
    // Sends one key event for each byte, so this suits ASCII text; a character of several UTF-8
    // bytes would arrive in pieces.
    for (char c : s) key(OverlayKey::Other, std::string(1, c));
  }
};

}  // namespace borvix::capture::overlay_testing
