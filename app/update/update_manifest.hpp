#pragma once
// The release manifest at the update endpoint: one JSON object
//   {"version": "1.0.26", "notes": text or null, "pub_date": RFC 3339 time or null,
//    "url": the package's address, "signature": the package's minisign signature}
// The manifest itself is signed too: its signature lies beside it, at the
// manifest's address plus ".minisig".
#include <optional>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // "2026-12-01 10:00:00 +00:00"
  std::string url;
  std::string signature;  // the package's ".minisig" text (or its base64)

  friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

enum class ManifestError { NotJson, NotAnObject, BadVersion, BadNotes, BadDate, BadUrl, BadSignature };

std::string_view manifest_error_message(ManifestError error);

// Reads a manifest. A release that is not newer than the running version may
// leave out "url" and "signature" (there is nothing to install).
Result<UpdateRelease, ManifestError> read_update_manifest(std::string_view body);
// True when the release also names a package and its signature.
bool release_installable(const UpdateRelease& release);

// "2026-12-01T10:00:00Z" (or with fractions and an offset) as
// "2026-12-01 10:00:00 +00:00"; nullopt when it is not an RFC 3339 time.
std::optional<std::string> render_release_date(std::string_view rfc3339);

}  // namespace borvix::app
