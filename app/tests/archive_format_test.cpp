/*
 * Pins down how an archived conversation is stored: the exact text of its record, what the reader
 * accepts, the form of archive ids and the files that loading needs. Two sample threads are
 * written, compared with golden files and read back; the minimal golden file then serves as the
 * base for small edits that each try one reader rule. The last test puts a record and a picture in
 * a temporary home and loads them by id.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/archive/archive_format.hpp"
#include "ask_test_env.hpp"

namespace borvix::app {
namespace {

using testing::read_file;

// The path is built from the source folder set at build time, so the test does not depend on the
// working directory.
std::string golden(const char* name) { return read_file(std::filesystem::path(BORVIX_SOURCE_DIR) / "app/tests/golden" / name); }

// Sets every optional part of a record. The first answer holds what the writer has to escape or
// pass through: a backslash, line and tab breaks, the control bytes 01 and 1F, and letters of two
// and three bytes in UTF-8. The second turn has no question and no signature.
Thread full_thread() {
  Thread t;
  t.created_ms = 1700000000000;
  t.updated_ms = 1700000005000;
  t.tier = ModelChoice::Best;
  t.format = ImageFormat::Webp;
  t.width = 1200;
  t.height = 675;
  t.bytes = 5;
  t.turns = {Turn{"What is \"this\"?", "A path: C:\\tmp/x\n\tand \x01 \x1f \xC3\xA9 \xE2\x88\x91 \b\f\r", "sig-1"},
             Turn{std::nullopt, "second", std::nullopt}};
  t.signed_as = "thr_42";
  return t;
}

// Holds the smallest record: no turns and no signed_as, with the largest 64-bit time and the
// largest 32-bit width. A reader that went through a double would lose the exact time.
Thread min_thread() {
  Thread t;
  t.created_ms = 0;
  t.updated_ms = UINT64_MAX;
  t.tier = ModelChoice::Fast;
  t.format = ImageFormat::Png;
  t.width = UINT32_MAX;
  t.height = 1;
  t.bytes = 0;
  return t;
}

TEST(ArchiveFormat, WriterIsByteExactAndReadsBack) {
  for (auto [thread, file] : {std::pair{full_thread(), "thread_full.json"}, std::pair{min_thread(), "thread_min.json"}}) {
    std::string text = serialize_thread(thread);
    // The golden comparison catches a change in layout that reading back would hide, since the
    // writer and the reader could change together.
    EXPECT_EQ(text, golden(file)) << file;
    auto back = parse_thread(text);
    ASSERT_TRUE(back) << file;
    EXPECT_EQ(*back, thread) << file;
  }
}

TEST(ArchiveFormat, InvalidUtf8IsWrittenAsReplacementAndStillReads) {
  Thread t = min_thread();
  // The byte FF can't occur in valid UTF-8. The writer puts U+FFFD (EF BF BD) in its place, so the
  // archive stays readable but the original byte is lost.
  t.turns = {Turn{std::nullopt, std::string("ok \xff end"), std::nullopt}};
  auto back = parse_thread(serialize_thread(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->turns[0].answer, "ok \xEF\xBF\xBD end");
}

// Edits of the minimal golden record and what the reader makes of them.
TEST(ArchiveFormat, ReaderRefusals) {
  const std::string base = golden("thread_min.json");
  // Returns a copy of the base with the first match of one fragment replaced, so each case differs
  // from a valid record in one place.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    auto at = s.find(from);
    // A fragment that is no longer in the golden file is reported by name; the replace below would
    // then throw. An ASSERT can't be used here, because it returns without a value and this lambda
    // returns a string.
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    return s;
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<ThreadReadError> error;  // nullopt: reads
  };
  // Unknown keys are skipped, but a repeated or missing one spoils the record. The array form
  // gives the same fields by position: version, both times, tier, format, width, height, bytes,
  // turns and an optional signed_as. A version above 1 is reported as newer even if the rest has
  // another shape, whereas version 0 is malformed.
  const std::vector<Case> cases = {
      {"surrounding white space", " \t\r\n" + base + "\n ", std::nullopt},
      {"text after the value", base + " x", ThreadReadError::Malformed},
      {"extra key skipped", with("\"bytes\": 0", "\"bytes\": 0, \"note\": 5"), std::nullopt},
      {"duplicate key", with("\"bytes\": 0", "\"bytes\": 0, \"bytes\": 0"), ThreadReadError::Malformed},
      {"missing key", with("  \"bytes\": 0,\n", ""), ThreadReadError::Malformed},
      {"version 2", with("\"version\": 1", "\"version\": 2"), ThreadReadError::NewerFormat},
      {"version 0", with("\"version\": 1", "\"version\": 0"), ThreadReadError::Malformed},
      {"capital tier", with("\"fast\"", "\"Fast\""), ThreadReadError::Malformed},
      {"unknown format", with("\"png\"", "\"gif\""), ThreadReadError::Malformed},
      {"fraction", with("\"bytes\": 0", "\"bytes\": 0.0"), ThreadReadError::Malformed},
      {"exponent", with("\"bytes\": 0", "\"bytes\": 1e3"), ThreadReadError::Malformed},
      {"negative", with("\"height\": 1", "\"height\": -1"), ThreadReadError::Malformed},
      {"width past 32 bits", with("4294967295", "4294967296"), ThreadReadError::Malformed},
      {"string number", with("\"bytes\": 0", "\"bytes\": \"0\""), ThreadReadError::Malformed},
      {"signed_as null", with("\"turns\": []", "\"turns\": [], \"signed_as\": null"), std::nullopt},
      {"signed_as number", with("\"turns\": []", "\"turns\": [], \"signed_as\": 3"), ThreadReadError::Malformed},
      {"turn with null question", with("[]", "[{\"question\": null, \"answer\": \"a\", \"x\": [1]}]"), std::nullopt},
      {"turn without answer", with("[]", "[{\"question\": \"q\"}]"), ThreadReadError::Malformed},
      {"turn duplicate key", with("[]", "[{\"answer\": \"a\", \"answer\": \"b\"}]"), ThreadReadError::Malformed},
      {"turn as array", with("[]", "[[\"q\", \"a\", null]]"), ThreadReadError::Malformed},
      {"not an object", "\"thread\"", ThreadReadError::Malformed},
      {"array form", "[1, 5, 6, \"balanced\", \"jpeg\", 3, 4, 7, [{\"answer\": \"a\"}]]", std::nullopt},
      {"array form with signed_as", "[1, 5, 6, \"best\", \"webp\", 3, 4, 7, [], \"t\"]", std::nullopt},
      {"array form too short", "[1, 5, 6, \"best\", \"webp\", 3, 4, 7]", ThreadReadError::Malformed},
      {"array form version 3", "[3, 5, 6, \"best\", \"webp\", 3, 4, 7, []]", ThreadReadError::NewerFormat},
      {"newer version of another shape", "{\"version\": 2, \"pages\": {}}", ThreadReadError::NewerFormat},
  };
  for (const auto& c : cases) {
    auto r = parse_thread(c.text);
    if (c.error) {
      // This has to stop the test, because asking a successful result for its error is not
      // allowed.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name;
    }
  }
  // Distinct numbers in each place show that the positions map to the right fields, which the
  // table above does not check.
  auto arr = parse_thread("[1, 5, 6, \"balanced\", \"jpeg\", 3, 4, 7, [{\"answer\": \"a\"}], \"t\"]");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->tier, ModelChoice::Balanced);
  EXPECT_EQ(arr->format, ImageFormat::Jpeg);
  EXPECT_EQ(arr->created_ms, 5u);
  EXPECT_EQ(arr->bytes, 7u);
  EXPECT_EQ(arr->signed_as, "t");
}

TEST(ArchiveFormat, ArchiveIds) {
  // An id is 16 decimal digits, a dash and four lower-case hex digits.
  for (const char* good : {"0001700000000000-00af", "9999999999999999-ffff"}) EXPECT_TRUE(is_archive_id(good)) << good;
  // These break one rule or another: upper-case hex, an underscore, the dash in the wrong place,
  // 15 or 17 digits, and a letter among the digits. The empty text and the relative path matter
  // because an id becomes a folder name.
  for (const char* bad : {"0001700000000000-00AF", "0001700000000000_00af", "000170000000000-00af0",
                          "001700000000000-00af", "00017000000000000-00af", "00017000000a0000-00af", "", "../x"}) {
    EXPECT_FALSE(is_archive_id(bad)) << bad;
  }
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = new_archive_id(1700000000123);
    EXPECT_TRUE(is_archive_id(id)) << id;
    // The time has 13 digits and is padded with three zeros, which keeps ids of different times in
    // time order when sorted as text. The 17 characters include the dash.
    EXPECT_EQ(id.substr(0, 17), "0001700000000123-");
    seen.insert(id);
  }
  // Two of the 64 ids may coincide by chance, so the test asks for more than half to differ
  // instead of all.
  EXPECT_GT(seen.size(), 32u);  // two random bytes per id
  EXPECT_EQ(new_archive_id(0).substr(0, 17), "0000000000000000-");
  // The largest 64-bit value has 20 digits, more than the 16 an id has room for, and the result
  // must still be a valid id.
  EXPECT_TRUE(is_archive_id(new_archive_id(UINT64_MAX)));
  EXPECT_EQ(picture_file_name(ImageFormat::Png), "capture.png");
  EXPECT_EQ(picture_file_name(ImageFormat::Jpeg), "capture.jpg");
  EXPECT_EQ(picture_file_name(ImageFormat::Webp), "capture.webp");
}

TEST(ArchiveFormat, LoadingNeedsRecordAndPicture) {
  testing::TempHome home;
  auto dir = archive_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home.archive());
  const std::string id = "0001700000000000-0a0b";
  std::filesystem::create_directories(*dir / id);
  Thread t = min_thread();
  // The format decides which picture is looked for, so loading this record needs capture.jpg and
  // not capture.png.
  t.format = ImageFormat::Jpeg;
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // load below reads it.
  std::ofstream(*dir / id / "thread.json") << serialize_thread(t);
  EXPECT_FALSE(load_archived(id)) << "no picture yet";
  std::ofstream(*dir / id / "capture.jpg", std::ios::binary) << "JPEG";
  auto loaded = load_archived(id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->picture, "JPEG");
  EXPECT_EQ(loaded->thread, t);
  // The same id with upper-case hex is refused. On a file system that ignores case it would name
  // the existing folder.
  EXPECT_FALSE(load_archived("0001700000000000-0A0B"));
  EXPECT_FALSE(read_archived_thread(*dir / "0001700000000000-ffff"));
  // A record that is not there is told apart from one that can't be read, which the table above
  // reports as malformed.
  EXPECT_EQ(read_thread_file(*dir / "0001700000000000-ffff").error(), ThreadReadError::Missing);
}

}  // namespace
}  // namespace borvix::app
