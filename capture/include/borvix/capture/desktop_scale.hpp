#pragma once
// The scale our GTK windows draw at on an X display, worked out from the same
// settings GTK 3 reads, so the overlay's chrome and text match the welcome
// window and the panel: the window scale times the text resolution over 96.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace borvix::capture {

struct DesktopScaleSettings {
  std::optional<std::string> gdk_scale;               // GDK_SCALE, when set (even empty)
  std::optional<std::string> gdk_dpi_scale;           // GDK_DPI_SCALE, when set
  std::optional<std::int32_t> window_scaling_factor;  // XSETTINGS Gdk/WindowScalingFactor
  std::optional<std::int32_t> unscaled_dpi;           // XSETTINGS Gdk/UnscaledDPI, dots per inch x 1024
  std::optional<std::int32_t> xft_dpi;                // XSETTINGS Xft/DPI, dots per inch x 1024
  std::optional<double> xft_dpi_resource;             // the Xft.dpi resource, dots per inch
};

// The largest scale drawn at: what the highest text resolution taken (below
// 10000 dpi) gives at window scale 1. Past it the text's glyphs would not fit in memory.
inline constexpr double kMaxDesktopScale = 10000.0 / 96.0;

// Window scale: GDK_SCALE read as a whole number, else Gdk/WindowScalingFactor,
// else 1; below 1 counts as 1. Text resolution: Gdk/UnscaledDPI (only when
// GDK_SCALE is unset: a desktop scaling its windows itself sets it), else
// Xft/DPI, else the Xft.dpi resource, else 96; when positive, times
// GDK_DPI_SCALE if that reads as a number other than 0. A resolution that is
// not then a positive number below 10000 counts as 96. The product is capped at kMaxDesktopScale.
double desktop_scale(const DesktopScaleSettings& settings);

// A decimal number at the start of a text, read the same in every locale
// (leading blanks and a plus sign allowed); nullopt when it starts with none.
std::optional<double> decimal_prefix(std::string_view text);

// The Xft.dpi resource's value in a RESOURCE_MANAGER text, when it is a
// positive number below 10000.
std::optional<double> xft_dpi_resource(std::string_view resources);

// The integer settings of an _XSETTINGS_SETTINGS property, by name; nullopt
// when the property cannot be read whole (cut short, an unknown byte order or
// setting type, a name given twice), as GTK then ignores all of it.
std::optional<std::map<std::string, std::int32_t>> xsettings_integers(std::string_view property);

}  // namespace borvix::capture
