/*
 * Turns the text of a release manifest into an UpdateRelease, or names the first thing wrong with
 * it. read_update_manifest parses the JSON, requires a usable version, then takes the other fields
 * through optional_text; the date also goes through render_release_date. The first error ends the
 * read, so a caller gets no half-filled release. A result without a package address or signature
 * is still valid here, and release_installable is the separate test for that.
 */
#include "app/update/update_manifest.hpp"

#include "app/update/release_version.hpp"
#include "borvix/common/json.hpp"

namespace borvix::app {

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n) {
  // The length is tested once up front, so the loop can index freely: a 9-character text asked for
  // two digits at 8 fails here, since 9 is less than 10.
  if (s.size() < at + n) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool char_at(std::string_view s, std::size_t at, char c) { return at < s.size() && s[at] == c; }

// Only after `digits` held for the same span.
int num(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// A missing key or null gives an empty optional, a string gives its text (even when empty), and a
// value of another type gives the error the caller chose for that field.
Result<std::optional<std::string>, ManifestError> optional_text(const nlohmann::json& j, const char* key,
                                                                ManifestError error) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return make_unexpected(error);
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

std::string_view manifest_error_message(ManifestError error) {
  switch (error) {
    case ManifestError::NotJson:
      return "the update manifest is not JSON";
    case ManifestError::NotAnObject:
      return "the update manifest is not a JSON object";
    case ManifestError::BadVersion:
      return "the update manifest has no valid \"version\"";
    case ManifestError::BadNotes:
      return "the update manifest's \"notes\" is not text";
    case ManifestError::BadDate:
      return "the update manifest's \"pub_date\" is not an RFC 3339 time";
    case ManifestError::BadUrl:
      return "the update manifest's \"url\" is not text";
    case ManifestError::BadSignature:
      return "the update manifest's \"signature\" is not text";
  }
  return "the update manifest cannot be read";
}

std::optional<std::string> render_release_date(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM); every position is checked against
  // the length, since the text is the server's.
  if (!digits(s, 0, 4) || !char_at(s, 4, '-') || !digits(s, 5, 2) || !char_at(s, 7, '-') || !digits(s, 8, 2))
    return std::nullopt;
  if (!char_at(s, 10, 'T') && !char_at(s, 10, 't') && !char_at(s, 10, ' ')) return std::nullopt;
  if (!digits(s, 11, 2) || !char_at(s, 13, ':') || !digits(s, 14, 2) || !char_at(s, 16, ':') || !digits(s, 17, 2))
    return std::nullopt;
  const int month = num(s, 5, 2), day = num(s, 8, 2), hour = num(s, 11, 2), minute = num(s, 14, 2),
            second = num(s, 17, 2);
  // Second 60 passes because RFC 3339 allows a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // 19 is the length of the fixed part through the seconds; a fraction or the offset starts there.
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  std::string offset;
  std::string_view rest = s.substr(at);
  // For a numeric offset the size test must come first, since it keeps the reads of rest[0] and
  // rest[3] in range. It also refuses trailing text after the offset.
  if (rest == "Z" || rest == "z") {
    offset = "+00:00";
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && digits(rest, 1, 2) && rest[3] == ':' &&
             digits(rest, 4, 2) && num(rest, 1, 2) < 24 && num(rest, 4, 2) < 60) {
    offset = std::string(rest);
  } else {
    return std::nullopt;
  }
  // The fraction is dropped and the time is not converted to UTC: "2026-12-01t10:00:00.25+02:00"
  // becomes "2026-12-01 10:00:00 +02:00".
  return std::string(s.substr(0, 10)) + " " + std::string(s.substr(11, 8)) + " " + offset;
}

Result<UpdateRelease, ManifestError> read_update_manifest(std::string_view body) {
  // The same reader, with the same nesting limit, as the service's documents.
  auto read = json::read_strict(body);
  if (!read) return make_unexpected(ManifestError::NotJson);
  const json::Json& parsed = *read;
  if (!parsed.is_object()) return make_unexpected(ManifestError::NotAnObject);
  UpdateRelease release;
  auto version = parsed.find("version");
  // The type test has to precede get, which throws on a value that is not a string.
  if (version == parsed.end() || !version->is_string() || !parse_release_version(version->get<std::string>())) {
    return make_unexpected(ManifestError::BadVersion);
  }
  release.version = version->get<std::string>();
  auto notes = optional_text(parsed, "notes", ManifestError::BadNotes);
  if (!notes) return make_unexpected(notes.error());
  release.notes = *notes;
  auto date = optional_text(parsed, "pub_date", ManifestError::BadDate);
  if (!date) return make_unexpected(date.error());
  // A release without a date is accepted, but a date that is given and cannot be read fails the
  // whole manifest.
  if (*date) {
    release.date = render_release_date(**date);
    if (!release.date) return make_unexpected(ManifestError::BadDate);
  }
  auto url = optional_text(parsed, "url", ManifestError::BadUrl);
  if (!url) return make_unexpected(url.error());
  release.url = url->value_or("");
  auto signature = optional_text(parsed, "signature", ManifestError::BadSignature);
  if (!signature) return make_unexpected(signature.error());
  release.signature = signature->value_or("");
  return release;
}

bool release_installable(const UpdateRelease& release) { return !release.url.empty() && !release.signature.empty(); }

}  // namespace borvix::app
