// The display scale from the desktop's settings, as GTK 3 on X11 reads them,
// and the XSETTINGS property it comes from.
#include "borvix/capture/desktop_scale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace borvix::capture {
namespace {

struct ScaleCase {
  const char* name;
  DesktopScaleSettings settings;
  double scale;
};

// The expected value is the whole window scale times the text resolution over 96, with
// GDK_DPI_SCALE multiplying the resolution. The HiDPI recipe gives 2 * (0.5 * 192) / 96 = 2. With
// GDK_SCALE 3 over a desktop scale of 2, the resolution of 192 is used: 3 * 192 / 96 = 6.
TEST(DesktopScale, FollowsGtksRules) {
  // Set but empty differs from unset: an empty GDK_SCALE still overrides a desktop window scale of
  // 2 and gives 1.
  const auto env = [](const char* v) { return std::optional<std::string>(v); };
  // The desktop's resolutions are in 1024ths of a dot per inch, so 144 * 1024 means 144 and gives
  // 1.5. The Xft.dpi resource is in plain dots per inch.
  const std::vector<ScaleCase> cases = {
      {"nothing set", {}, 1.0},
      {"GDK_SCALE", {.gdk_scale = env("2")}, 2.0},
      {"GDK_SCALE's leading digits", {.gdk_scale = env("2.7")}, 2.0},
      {"GDK_SCALE not a number", {.gdk_scale = env("abc")}, 1.0},
      {"GDK_SCALE 0", {.gdk_scale = env("0")}, 1.0},
      {"GDK_SCALE negative", {.gdk_scale = env("-2")}, 1.0},
      {"the desktop's window scale", {.window_scaling_factor = 2}, 2.0},
      {"a zero window scale", {.window_scaling_factor = 0}, 1.0},
      {"GDK_SCALE wins over the desktop", {.gdk_scale = env("1"), .window_scaling_factor = 2}, 1.0},
      {"GDK_SCALE set empty still wins", {.gdk_scale = env(""), .window_scaling_factor = 2}, 1.0},
      {"Xft.dpi", {.xft_dpi_resource = 144.0}, 1.5},
      {"GDK_SCALE times Xft.dpi", {.gdk_scale = env("2"), .xft_dpi_resource = 144.0}, 3.0},
      {"the usual HiDPI recipe", {.gdk_scale = env("2"), .gdk_dpi_scale = env("0.5"), .xft_dpi_resource = 192.0}, 2.0},
      {"GDK_DPI_SCALE alone", {.gdk_dpi_scale = env("1.5")}, 1.5},
      {"GDK_DPI_SCALE not a number", {.gdk_dpi_scale = env("abc"), .xft_dpi_resource = 144.0}, 1.5},
      {"GDK_DPI_SCALE negative", {.gdk_dpi_scale = env("-1"), .xft_dpi_resource = 144.0}, 1.0},
      {"the desktop's scaled and unscaled resolutions",
       {.window_scaling_factor = 2, .unscaled_dpi = 96 * 1024, .xft_dpi = 192 * 1024},
       2.0},
      {"GDK_SCALE takes the scaled resolution",
       {.gdk_scale = env("3"), .window_scaling_factor = 2, .unscaled_dpi = 96 * 1024, .xft_dpi = 192 * 1024},
       6.0},
      {"the desktop's resolution over Xft.dpi", {.xft_dpi = 144 * 1024, .xft_dpi_resource = 120.0}, 1.5},
      {"a desktop resolution of -1 is the default", {.xft_dpi = -1, .xft_dpi_resource = 144.0}, 1.0},
      {"capped", {.gdk_scale = env("1000")}, kMaxDesktopScale},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(desktop_scale(c.settings), c.scale) << c.name;
}

TEST(DesktopScale, ReadsNumbersTheSameInEveryLocale) {
  // A leading space, a plus sign and trailing text are accepted, but text with no number in front
  // gives nullopt, not 0.
  EXPECT_EQ(decimal_prefix(" +0.5x"), 0.5);
  EXPECT_EQ(decimal_prefix("0,5"), 0.0);  // a comma ends the number
  EXPECT_EQ(decimal_prefix("x"), std::nullopt);
  EXPECT_EQ(decimal_prefix(""), std::nullopt);

  EXPECT_EQ(xft_dpi_resource("Xcursor.size:\t24\nXft.dpi:\t144\n"), 144.0);
  EXPECT_EQ(xft_dpi_resource("Xft.dpi:\t96.5"), 96.5);
  // Both 0 and 12000 are refused as out of range, not clamped.
  EXPECT_EQ(xft_dpi_resource("Xft.dpi:\t0\nXft.dpi:\t12000\n"), std::nullopt);
  // The name must match exactly; neither a longer name nor a wildcard entry counts.
  EXPECT_EQ(xft_dpi_resource("Xft.dpix:\t144\n*dpi:\t144\n"), std::nullopt);
}

// Writes an _XSETTINGS_SETTINGS property in either byte order.
class XSettingsWriter {
 public:
  // The header takes 12 bytes: the byte order flag, three bytes of padding, the serial and the
  // number of settings. That number starts at 0 at offset 8 and is patched as settings are added.
  explicit XSettingsWriter(bool big_endian) : big_(big_endian) {
    out_.push_back(big_endian ? 1 : 0);
    out_.append(3, '\0');
    card(7, 4);  // serial
    count_at_ = out_.size();
    card(0, 4);
  }
  XSettingsWriter& integer(const std::string& name, std::int32_t v) {
    head(0, name);
    card(static_cast<std::uint32_t>(v), 4);
    return *this;
  }
  XSettingsWriter& text(const std::string& name, const std::string& v) {
    head(1, name);
    // The length leaves out the padding, so a reader has to round it up to find the next setting.
    card(static_cast<std::uint32_t>(v.size()), 4);
    padded(v);
    return *this;
  }
  XSettingsWriter& color(const std::string& name) {
    head(2, name);
    for (int i = 0; i < 4; ++i) card(0xffff, 2);
    return *this;
  }
  XSettingsWriter& of_type(std::uint8_t type, const std::string& name) {
    head(type, name);
    card(0, 4);
    return *this;
  }
  std::string bytes() const { return out_; }

 private:
  // Starts a setting and rewrites the header's count in place, so bytes() gives a complete
  // property after any number of settings.
  void head(std::uint8_t type, const std::string& name) {
    ++count_;
    for (int i = 0; i < 4; ++i) {
      const int shift = 8 * (big_ ? 3 - i : i);
      out_[count_at_ + i] = static_cast<char>((count_ >> shift) & 0xff);
    }
    out_.push_back(static_cast<char>(type));
    out_.push_back('\0');
    card(static_cast<std::uint32_t>(name.size()), 2);
    padded(name);
    card(1, 4);  // last change serial
  }
  void card(std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // For 98304, which is 0x00018000, four bytes come out as 00 01 80 00 in big-endian order and
      // 00 80 01 00 in little-endian.
      const int shift = 8 * (big_ ? bytes - 1 - i : i);
      out_.push_back(static_cast<char>((v >> shift) & 0xff));
    }
  }
  void padded(const std::string& s) {
    out_ += s;
    // The 7 bytes of "Adwaita" get 1 byte of padding. The outer remainder turns 4 into 0 when the
    // length is already a multiple of four.
    out_.append((4 - s.size() % 4) % 4, '\0');
  }

  bool big_;
  std::string out_;
  std::size_t count_at_ = 0;
  std::uint32_t count_ = 0;
};

TEST(XSettingsProperty, GivesTheIntegersInEitherByteOrder) {
  for (bool big : {false, true}) {
    // Text and color settings stand before integers, so a wrong size for either would misplace the
    // integers that follow.
    const std::string bytes = XSettingsWriter(big)
                                  .text("Net/ThemeName", "Adwaita")
                                  .integer("Gdk/WindowScalingFactor", 2)
                                  .color("Gtk/ColorScheme")
                                  .integer("Xft/DPI", -1)
                                  .integer("Gdk/UnscaledDPI", 98304)
                                  .bytes();
    const auto got = xsettings_integers(bytes);
    ASSERT_TRUE(got) << big;
    EXPECT_EQ(*got, (std::map<std::string, std::int32_t>{
                        {"Gdk/UnscaledDPI", 98304}, {"Gdk/WindowScalingFactor", 2}, {"Xft/DPI", -1}}))
        << big;
  }
}

TEST(XSettingsProperty, ACutOrMalformedPropertyGivesNothing) {
  const std::string whole =
      XSettingsWriter(false).integer("Gdk/WindowScalingFactor", 2).text("Net/ThemeName", "Adwaita").bytes();
  ASSERT_TRUE(xsettings_integers(whole));
  // Even a cut just after the complete integer fails, because the header still promises two
  // settings. The first round tries an empty property.
  for (std::size_t n = 0; n < whole.size(); ++n) EXPECT_EQ(xsettings_integers(whole.substr(0, n)), std::nullopt) << n;

  std::string unknown_order = whole;
  unknown_order[0] = 'B';
  EXPECT_EQ(xsettings_integers(unknown_order), std::nullopt);
  // The valid integer in front does not save the property: the size of an unknown type's value is
  // not known, so it cannot be skipped.
  EXPECT_EQ(xsettings_integers(XSettingsWriter(true).integer("Xft/DPI", 1).of_type(3, "Odd/Thing").bytes()),
            std::nullopt);
  // A repeated name refuses the whole property; neither the first nor the last value wins.
  EXPECT_EQ(xsettings_integers(XSettingsWriter(true).integer("Xft/DPI", 1).integer("Xft/DPI", 2).bytes()),
            std::nullopt);
}

}  // namespace
}  // namespace borvix::capture
