#pragma once
// Pixel checks of real windows: what the X server holds for a window of ours
// against the same page drawn afresh by WebKit, so a frame painted over the
// last one instead of replacing it shows up as stale copies.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace borvix::shell::test {

struct ShownView {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// The visible toplevel whose web view shows `page` ("index.html"); main thread.
std::optional<ShownView> find_shown_view(const std::string& page);

struct FrameDiff {
  int width = 0;
  int height = 0;
  std::size_t differing = 0;  // pixels with a channel off by more than antialiasing explains
  int largest = 0;            // the largest channel difference
  // Within antialiasing: a handful of edge pixels may round differently.
  bool matches() const { return width > 0 && differing <= kAntialiasingPixels; }
  static constexpr int kChannelTolerance = 3;
  static constexpr std::size_t kAntialiasingPixels = 40;
};

// Both pictures in premultiplied ARGB: the window's pixels read back from the
// X server, and a snapshot of the view's visible area drawn over a clear ground.
// `done` runs on the main thread; nullopt when either could not be read.
void compare_with_fresh(const ShownView& shown, std::function<void(std::optional<FrameDiff>)> done);

// Compares on the main loop until the window matches its page drawn afresh or
// `limit` passes (a frame may still be on its way); `done` gets the last comparison.
void await_match_with_fresh(const ShownView& shown, std::chrono::milliseconds limit,
                            std::function<void(std::optional<FrameDiff> last)> done);

}  // namespace borvix::shell::test
