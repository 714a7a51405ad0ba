#pragma once
// Release versions: "MAJOR.MINOR.PATCH" with an optional "-prerelease" part
// (a prerelease comes before its release) and optional "+build" metadata,
// which does not count. A leading "v" is allowed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvix::app {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Negative, zero or positive as `a` is older than, equal to or newer than `b`.
int compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace borvix::app
