/*
 * Computes one desktop scale factor from toolkit settings and decodes two places such settings
 * come from. The factor is an integer window scale times the text resolution relative to 96 dpi,
 * capped at a maximum. The decoders read X resource text line by line and the binary XSETTINGS
 * property through a bounds-checked cursor; they return their values and do not call the scale
 * computation.
 */
#include "borvix/capture/desktop_scale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace borvix::capture {

// Not strtod: GTK has set the program's locale, and in many a decimal point is a comma.
std::optional<double> decimal_prefix(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  // std::from_chars accepts a minus sign but no plus sign, so "+1.5" would fail without this step.
  if (at < text.size() && text[at] == '+') ++at;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
  // Trailing text is allowed, so "1.5x" gives 1.5; no number at all, or one out of range for a
  // double, gives nullopt.
  if (ec != std::errc{} || end == text.data() + at) return std::nullopt;
  return v;
}

namespace {

std::int32_t window_scale(const DesktopScaleSettings& s) {
  long scale = 1;
  if (s.gdk_scale) {
    // As GTK reads it: the leading digits after an optional sign ("2.5" is 2, "x" is 0).
    scale = std::strtol(s.gdk_scale->c_str(), nullptr, 10);
  } else if (s.window_scaling_factor) {
    scale = *s.window_scaling_factor;
  }
  // Zero, negative or non-numeric input becomes 1, so the scale can never shrink or cancel the
  // result.
  return static_cast<std::int32_t>(std::clamp<long>(scale, 1, std::numeric_limits<std::int32_t>::max()));
}

// The first matching source wins, and a GDK scale override rules out the unscaled value. Both
// settings values are in 1024ths of a dpi (98304 / 1024 = 96), while the resource value is plain
// dpi.
double text_resolution(const DesktopScaleSettings& s) {
  double dpi = 96;
  if (!s.gdk_scale && s.unscaled_dpi) {
    dpi = *s.unscaled_dpi / 1024.0;
  } else if (s.xft_dpi) {
    dpi = *s.xft_dpi / 1024.0;
  } else if (s.xft_dpi_resource) {
    dpi = *s.xft_dpi_resource;
  }
  if (s.gdk_dpi_scale && dpi > 0) {
    // An unreadable factor becomes 0 and is ignored. A negative one makes the dpi negative, which
    // the range check below turns into 96.
    const double factor = decimal_prefix(*s.gdk_dpi_scale).value_or(0);
    if (factor != 0) dpi *= factor;
  }
  return std::isfinite(dpi) && dpi > 0 && dpi < 10000 ? dpi : 96.0;
}

}  // namespace

// For example, a window scale of 2 and 120 dpi give 2 * (120 / 96) = 2.5, before the cap.
double desktop_scale(const DesktopScaleSettings& settings) {
  return std::min(window_scale(settings) * (text_resolution(settings) / 96.0), kMaxDesktopScale);
}

namespace {

// Cursor over the property bytes. A read checks the remaining length before moving, so at_ never
// passes the end, the subtraction cannot wrap, and a failed read leaves the position unchanged.
class XSettingsReader {
 public:
  explicit XSettingsReader(std::string_view bytes) : bytes_(bytes) {}
  bool big_endian = false;

  bool skip(std::size_t n) {
    if (bytes_.size() - at_ < n) return false;
    at_ += n;
    return true;
  }
  bool card8(std::uint8_t& out) {
    if (bytes_.size() - at_ < 1) return false;
    out = static_cast<std::uint8_t>(bytes_[at_++]);
    return true;
  }
  bool card16(std::uint16_t& out) {
    std::uint32_t v = 0;
    if (!unsigned_of(2, v)) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
  }
  bool card32(std::uint32_t& out) { return unsigned_of(4, out); }
  // A string of n bytes, padded to a multiple of 4.
  bool string(std::uint32_t n, std::string& out) {
    // Rounds up to a multiple of 4: a length of 5 takes 8 bytes, and 8 stays 8. Only the first n
    // bytes reach the output.
    const std::size_t padded = (std::size_t{n} + 3) & ~std::size_t{3};
    if (bytes_.size() - at_ < padded) return false;
    out.assign(bytes_.substr(at_, n));
    at_ += padded;
    return true;
  }

 private:
  bool unsigned_of(std::size_t n, std::uint32_t& out) {
    if (bytes_.size() - at_ < n) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Visits the most significant byte first in either order, so little-endian bytes 01 02
      // become 0x0201.
      const auto byte = static_cast<std::uint8_t>(bytes_[at_ + (big_endian ? i : n - 1 - i)]);
      out = (out << 8) | byte;
    }
    at_ += n;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

enum SettingType : std::uint8_t { Integer = 0, String = 1, Color = 2 };

}  // namespace

std::optional<double> xft_dpi_resource(std::string_view resources) {
  std::size_t pos = 0;
  while (pos < resources.size()) {
    std::size_t end = resources.find('\n', pos);
    if (end == std::string_view::npos) end = resources.size();
    const std::string_view line = resources.substr(pos, end - pos);
    pos = end + 1;
    constexpr std::string_view key = "Xft.dpi:";
    if (!line.starts_with(key)) continue;
    const auto dpi = decimal_prefix(line.substr(key.size()));
    // An unusable value does not end the search; a later line with the same key may still supply
    // one.
    if (dpi && *dpi > 0 && *dpi < 10000) return dpi;
  }
  return std::nullopt;
}

// Returns the integer settings by name, or nullopt if any entry is malformed, since a partial map
// could pass for a complete one. A count larger than the data fails at the first read past the
// end.
std::optional<std::map<std::string, std::int32_t>> xsettings_integers(std::string_view property) {
  XSettingsReader in(property);
  std::uint8_t order = 0;
  std::uint32_t serial = 0, count = 0;
  if (!in.card8(order) || order > 1) return std::nullopt;
  // Must be set before the first multi-byte read, because the other fields depend on it.
  in.big_endian = order == 1;  // X's MSBFirst
  if (!in.skip(3) || !in.card32(serial) || !in.card32(count)) return std::nullopt;

  std::map<std::string, std::int32_t> integers;
  std::set<std::string> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t type = 0;
    std::uint16_t name_length = 0;
    std::uint32_t last_change = 0;
    std::string name;
    if (!in.card8(type) || !in.skip(1) || !in.card16(name_length) || !in.string(name_length, name) ||
        !in.card32(last_change)) {
      return std::nullopt;
    }
    // A name may appear only once, whatever the types of its entries.
    if (!seen.insert(name).second) return std::nullopt;
    switch (type) {
      case Integer: {
        std::uint32_t v = 0;
        if (!in.card32(v)) return std::nullopt;
        integers[name] = static_cast<std::int32_t>(v);
        break;
      }
      case String: {
        std::uint32_t length = 0;
        std::string ignored;
        // The text is not kept, but it must be read to reach the next entry.
        if (!in.card32(length) || !in.string(length, ignored)) return std::nullopt;
        break;
      }
      case Color:
        if (!in.skip(8)) return std::nullopt;
        break;
      default:
        // The value's length is unknown, so nothing after it can be read.
        return std::nullopt;
    }
  }
  return integers;
}

}  // namespace borvix::capture
