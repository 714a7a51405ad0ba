/*
 * Parses version text into numbers and prerelease identifiers, and orders two parsed versions by
 * semantic-versioning precedence. Parsing cuts the text from the back, build metadata first and
 * then the prerelease, until three dotted numbers remain; a bad piece anywhere gives no version.
 * Comparison goes from major to patch and looks at the prerelease only when those are equal.
 */
#include "app/update/release_version.hpp"

#include <charconv>

namespace borvix::app {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint64_t> number(std::string_view s) {
  // No leading zeros, as in "01"; they make two spellings of one version.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  // A value too large for 64 bits makes from_chars report an error, so it is refused and does not
  // wrap.
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifier_ok(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Empty parts are kept, and an empty text gives one empty part: "1..2" becomes "1", "" and "2",
// and the empty one is then refused by number or identifier_ok.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The plus sign is looked for before the dash because metadata may contain dashes: in
  // "1.2.3+a-b" the dash does not start a prerelease.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_ok(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  ReleaseVersion v;
  auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  if (!pre.empty()) {
    for (auto part : split(pre, '.')) {
      if (!identifier_ok(part)) return std::nullopt;
      v.prerelease.emplace_back(part);
    }
  }
  return v;
}

int compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release is newer than any of its prereleases.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  }
  // The first identifier that differs decides: "rc.2" comes before "rc.10" because 2 and 10 are
  // compared as numbers.
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Compare numerically without overflow: longer (no leading zeros aside) is larger.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers sort first
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // With equal identifiers as far as both go, the longer list is newer: "alpha" comes before
  // "alpha.1".
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace borvix::app
