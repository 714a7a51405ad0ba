// The GTK clipboard under the X session: what it offers is read back by
// another program (xclip), while this process's main loop answers it.
#include "app/desktop/clipboard_gtk.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/panel/clipboard_picture.hpp"
#include "app/panel/dib_packing.hpp"
#include "polling.hpp"

namespace borvix::app {
namespace {

// Commands run through the shell (fixed strings only).
using borvix::testing::sh;

// Call this only from the worker inside with_main_loop: xclip asks this process for the data, and
// without a running loop nobody would answer it. xclip's own error text is dropped.
std::string clipboard_as(const std::string& target) {
  return sh("xclip -selection clipboard -o -t " + target + " 2>/dev/null");
}

// Runs `work` on another thread while this (the main) thread runs GTK's loop,
// as in the app: the clipboard is touched only by the loop's thread.
void with_main_loop(const std::function<void()>& work) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread worker([&] {
    work();
    // The quit is queued as an idle callback because those run only inside the loop. If `work`
    // ended before g_main_loop_run had started, a direct quit would be lost and the loop would
    // never end.
    g_idle_add(
        +[](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          // Removes the callback after its single run.
          return G_SOURCE_REMOVE;
        },
        loop);
  });
  g_main_loop_run(loop);
  // After the join, the strings written by the worker can be read by the test without a lock.
  worker.join();
  g_main_loop_unref(loop);
}

class GtkClipboard : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display by returning false, where gtk_init would end the
  // process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  std::shared_ptr<ClipboardSink> sink = make_gtk_clipboard();
};

// Four bytes a pixel, rows packed without padding, in the order blue, green, red, alpha.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* p = &px[(std::size_t(y) * width + x) * 4];
      // The values wrap at 256: x = 37 gives 259, which is stored as 3. Neighbouring pixels still
      // differ, so a shifted or cut picture does not match.
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[3] = 0;  // transparent alpha: the copies are opaque all the same
    }
  return px;
}

TEST_F(GtkClipboard, PictureIsServedAsPngAndBmp) {
  auto px = gradient(300, 200);
  // The expected bytes come from the same preparation step as the copy, so this test covers the
  // transfer through the clipboard; the next one checks the picture with an outside reader.
  auto image = prepare_clipboard_image(px.data(), px.size(), 300, 200);
  ASSERT_TRUE(image.has_value());
  const auto expected = *image;
  std::string targets, png, bmp;
  with_main_loop([&] {
    // An ASSERT inside the lambda returns from the lambda only, so the worker still queues the
    // quit and the main loop ends.
    ASSERT_TRUE(copy_png_to_clipboard(*sink, px.data(), px.size(), 300, 200).has_value());
    targets = clipboard_as("TARGETS");
    png = clipboard_as("image/png");
    bmp = clipboard_as("image/bmp");
  });
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  EXPECT_EQ(png, std::string(expected.png.begin(), expected.png.end()));
  EXPECT_EQ(bmp, std::string(expected.bmp.begin(), expected.bmp.end()));
}

TEST_F(GtkClipboard, ABitmapReaderSeesThePictureTheRightWayUp) {
  // Top rows red, bottom rows blue.
  std::vector<std::uint8_t> px(8 * 8 * 4, 0);
  // The picture is 8 by 8, so pixels 0 to 31 are the top four rows. Byte 2 is red and byte 0 is
  // blue.
  for (std::size_t p = 0; p < 64; ++p) {
    if (p < 32)
      px[p * 4 + 2] = 255;
    else
      px[p * 4] = 255;
  }
  std::string top, bottom;
  with_main_loop([&] {
    ASSERT_TRUE(copy_png_to_clipboard(*sink, px.data(), px.size(), 8, 8).has_value());
    // BMP files commonly store the bottom row first. If the rows were written the wrong way round,
    // (0,0) would come back blue and (0,7) red.
    top = sh("xclip -selection clipboard -o -t image/bmp | convert bmp:- -format '%[pixel:p{0,0}]' info:-");
    bottom = sh("xclip -selection clipboard -o -t image/bmp | convert bmp:- -format '%[pixel:p{0,7}]' info:-");
  });
  // The closing bracket is left out so that a colour printed with an alpha value matches too.
  EXPECT_NE(top.find("(255,0,0"), std::string::npos) << top;
  EXPECT_NE(bottom.find("(0,0,255"), std::string::npos) << bottom;
}

TEST_F(GtkClipboard, FullScreenPictureCrossesInPieces) {
  // The pixel buffer is 1920 * 1080 * 4 = 8,294,400 bytes. A selection this large is passed on in
  // chunks, with the owner's loop taking part until the last one.
  auto px = gradient(1920, 1080);
  auto image = prepare_clipboard_image(px.data(), px.size(), 1920, 1080);
  ASSERT_TRUE(image.has_value());
  std::string bmp;
  with_main_loop([&] {
    ASSERT_TRUE(sink->put_image(*image).has_value());
    bmp = clipboard_as("image/bmp");
  });
  ASSERT_EQ(bmp.size(), image->bmp.size());
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary on a
  // mismatch.
  EXPECT_TRUE(bmp == std::string(image->bmp.begin(), image->bmp.end()));
}

TEST_F(GtkClipboard, TextAndTheOverlaysCopyReplaceWhatWasThere) {
  std::string text, targets_after_picture;
  // PanelPictureClipboard is given no sink directly; it copies through the one installed here. No
  // ASSERT in the test body itself stands between this and the reset below, so the reset is always
  // reached.
  set_clipboard_sink(sink);
  PanelPictureClipboard overlay_copy;
  auto px = gradient(4, 4);
  with_main_loop([&] {
    ASSERT_TRUE(sink->put_text("héllo <answer>\nline two").has_value());
    text = clipboard_as("UTF8_STRING");
    ASSERT_TRUE(overlay_copy.copy_png_to_clipboard(px.data(), px.size(), 4, 4).has_value());
    targets_after_picture = clipboard_as("TARGETS");
  });
  set_clipboard_sink(nullptr);
  EXPECT_EQ(text, "héllo <answer>\nline two");
  EXPECT_NE(targets_after_picture.find("image/png"), std::string::npos);
  // The picture takes the place of the text and is not offered beside it.
  EXPECT_EQ(targets_after_picture.find("UTF8_STRING"), std::string::npos);
}

TEST_F(GtkClipboard, OverlayCopyWithoutPixelsSaysSo) {
  PanelPictureClipboard overlay_copy;
  set_clipboard_sink(sink);
  std::uint8_t byte = 0;
  // A 4 by 4 picture needs 64 bytes and gets one, so it is refused. Nothing is read back by
  // another program, so no main loop is run.
  auto r = overlay_copy.copy_png_to_clipboard(&byte, 1, 4, 4);
  // Reset before the ASSERT, which could return early and leave the sink installed for later
  // tests.
  set_clipboard_sink(nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "that capture has no pixels to copy");
}

}  // namespace
}  // namespace borvix::app
