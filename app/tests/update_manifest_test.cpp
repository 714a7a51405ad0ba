// Release versions, their order, and the manifest that offers a release.
#include "app/update/update_manifest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/update/release_version.hpp"

namespace borvix::app {
namespace {

// Checks the pure functions behind an update offer: parsing and comparing versions, rendering the
// release date, and reading the manifest that holds both. They work on text alone, so no server or
// shared state is involved. Most tests walk a table of inputs and print the failing one. Refused
// input gives an empty result, or for a manifest a ManifestError that names the faulty field.
TEST(ReleaseVersion, OrdersReleasesAndPrereleases) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
  };
  const Case cases[] = {
      {"1.0.26", "1.0.25", 1},
      {"1.0.25", "1.0.25", 0},
      {"v1.0.25", "1.0.25", 0},
      {"1.0.25+build.7", "1.0.25", 0},  // build metadata does not count
      {"1.0.9", "1.0.10", -1},          // numbers, not text
      {"2.0.0", "1.99.99", 1},
      {"1.1.0", "1.0.99", 1},
      {"1.0.26-beta.1", "1.0.25", 1},
      {"1.0.26-beta.1", "1.0.26", -1},  // a prerelease comes before its release
      {"1.0.26-alpha", "1.0.26-beta", -1},
      {"1.0.26-beta.2", "1.0.26-beta.11", -1},
      {"1.0.26-1", "1.0.26-alpha", -1},  // numeric identifiers first
      {"1.0.26-beta", "1.0.26-beta.1", -1},
      {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const auto& c : cases) {
    auto a = parse_release_version(c.a);
    auto b = parse_release_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1: a result of 5 becomes 1
    // and -3 becomes -1.
    const int got = compare_release_versions(*a, *b);
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
    // Comparing the other way round must give the opposite sign, which catches an order that
    // treats its two sides differently.
    const int back = compare_release_versions(*b, *a);
    EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(ReleaseVersion, RefusesWhatIsNotAVersion) {
  // Covers missing or extra parts, a leading zero, empty identifiers, outer spaces and non-ASCII
  // letters. 18446744073709551616 is one more than 64 bits can hold and must be refused, not
  // wrapped to 0.
  for (const char* text : {"", "1", "1.0", "1.0.25.1", "1.0.x", "01.0.0", "1..0", "1.0.0-", "1.0.0-beta..1", "1.0.0+",
                           "-1.0.0", " 1.0.0", "1.0.0 ", "18446744073709551616.0.0", "1.0.0-béta"}) {
    EXPECT_FALSE(parse_release_version(text)) << '"' << text << '"';
  }
}

TEST(ReleaseDate, RendersRfc3339WithItsOffset) {
  // Z is written out as +00:00 and fractions of a second are dropped. Another offset is kept as
  // given: 10:00 at -05:30 stays 10:00 and is not converted to UTC.
  EXPECT_EQ(render_release_date("2026-12-01T10:00:00Z"), "2026-12-01 10:00:00 +00:00");
  EXPECT_EQ(render_release_date("2026-12-01T10:00:00.123456Z"), "2026-12-01 10:00:00 +00:00");
  EXPECT_EQ(render_release_date("2026-12-01T10:00:00-05:30"), "2026-12-01 10:00:00 -05:30");
  // In turn: no time, month 13, hour 24, no offset, a one-digit offset hour, a point without
  // digits, and plain words.
  for (const char* bad : {"2026-12-01", "2026-13-01T10:00:00Z", "2026-12-01T24:00:00Z", "2026-12-01T10:00:00",
                          "2026-12-01T10:00:00+5:00", "2026-12-01T10:00:00.Z", "yesterday"}) {
    EXPECT_FALSE(render_release_date(bad)) << bad;
  }
}

TEST(ReleaseDate, EveryCutOfAValidTimeIsRefusedWithoutReadingPastIt) {
  // Each prefix sits in a heap block of exactly its length, so a read one past
  // its end is an overflow the address sanitizer reports.
  const std::string whole = "2026-12-01T10:00:00.5+01:00";
  // The whole text has 27 characters and is left out because it is valid. A cut at 21 ends after
  // ".5" and so lacks its offset.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    auto block = std::make_unique<char[]>(n);
    std::copy_n(whole.data(), n, block.get());
    EXPECT_FALSE(render_release_date(std::string_view(block.get(), n))) << whole.substr(0, n);
  }
}

TEST(UpdateManifest, ReadsAReleaseWithOptionalNotesAndDate) {
  // The unknown key "extra" is ignored, so a later manifest may add fields.
  auto full = read_update_manifest(
      R"({"version":"1.0.26","notes":"Faster.","pub_date":"2026-12-01T10:00:00Z","url":"https://u/p","signature":"s","extra":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->version, "1.0.26");
  EXPECT_EQ(full->notes, "Faster.");
  EXPECT_EQ(full->date, "2026-12-01 10:00:00 +00:00");
  EXPECT_TRUE(release_installable(*full));

  // A null counts as absent. With neither url nor signature the manifest still reads without
  // error, and it is release_installable that says no.
  auto bare = read_update_manifest(R"({"version":"1.0.25","notes":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->date);
  EXPECT_FALSE(release_installable(*bare));
}

TEST(UpdateManifest, RefusesMalformedManifests) {
  // The cases with a bad optional field all have a valid version, so the error can only come from
  // that field. A missing, non-text or unparsable version gives the same BadVersion.
  const std::pair<const char*, ManifestError> cases[] = {
      {"not json", ManifestError::NotJson},
      {"[1]", ManifestError::NotAnObject},
      {R"({"notes":"x"})", ManifestError::BadVersion},
      {R"({"version":26})", ManifestError::BadVersion},
      {R"({"version":"latest"})", ManifestError::BadVersion},
      {R"({"version":"1.0.26","notes":5})", ManifestError::BadNotes},
      {R"({"version":"1.0.26","pub_date":"soon"})", ManifestError::BadDate},
      {R"({"version":"1.0.26","url":{}})", ManifestError::BadUrl},
      {R"({"version":"1.0.26","signature":[]})", ManifestError::BadSignature},
  };
  for (const auto& [body, error] : cases) {
    auto r = read_update_manifest(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), error) << body;
  }
}

}  // namespace
}  // namespace borvix::app
