/*
 * Checks what the archive page shows: the title drawn from an answer, the search with its
 * excerpts, and the list built from the folders on disk. The text functions are tested on plain
 * strings first. The listing tests then write records into a temporary archive and call the
 * listing, which reads each folder, orders the conversations by their last update and, for a
 * search, keeps those that match. The id in the folder name counts as much as the record inside
 * it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/archive/archive_format.hpp"
#include "app/archive/archive_listing.hpp"
#include "app/archive/archive_text.hpp"
#include "ask_test_env.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

Turn turn(std::optional<std::string> q, std::string a) { return Turn{std::move(q), std::move(a), std::nullopt}; }

// The creation time is set 5 ms before the update. The numbers are unsigned, so an update time
// below 5 would wrap round to a huge value.
Thread record(std::uint64_t updated_ms, std::vector<Turn> turns, ModelChoice tier = ModelChoice::Fast) {
  Thread t;
  t.created_ms = updated_ms - 5;
  t.updated_ms = updated_ms;
  t.tier = tier;
  t.format = ImageFormat::Png;
  t.width = 1024;
  t.height = 768;
  t.bytes = 117759;
  t.turns = std::move(turns);
  return t;
}

// Writes the record without a picture and without checking the id, so the tests can also create
// folders the listing has to skip.
void put(const fs::path& dir, const std::string& id, const Thread& t) {
  fs::create_directories(dir / id);
  std::ofstream(dir / id / "thread.json", std::ios::binary) << serialize_thread(t);
}

std::vector<std::string> ids_of(const std::vector<Summary>& list) {
  std::vector<std::string> ids;
  for (const auto& s : list) ids.push_back(s.id);
  return ids;
}

TEST(ArchiveTitle, DrawsTheFirstReadableLineOfTheFirstAnswer) {
  const std::string long95(95, 'x');
  const std::string exact90(90, 'y');
  // Lines that hold nothing but markers, such as --- or ***, are passed over, and an answer made
  // only of them gives an empty title. The limit is 90 characters: 95 are cut to 90 plus an
  // ellipsis, exactly 90 stay as they are. In the long case 89 letters and one collapsed space
  // fill the 90, and dropping that space leaves 89 before the ellipsis.
  struct Case {
    std::string answer;
    std::string title;
  } cases[] = {
      {"## **Photosynthesis** turns light\ninto sugar", "Photosynthesis turns light"},
      {"---\n\nHello", "Hello"},
      {"\r\n  > *quoted*  words\r\nnext", "quoted words"},
      {"snake_case_name and *emph* and a*b*c", "snake_case_name and emph and a*b*c"},
      {"~~gone~~ __strong__ _em_", "gone strong em"},
      {"tabs\tand\u00a0\u3000spaces   collapse", "tabs and spaces collapse"},
      {long95, std::string(90, 'x') + "\u2026"},
      {exact90, exact90},
      // Cut after white space is collapsed; the space at the cut goes.
      {std::string(89, 'w') + "     " + std::string(20, 'z'), std::string(89, 'w') + "\u2026"},
      {"", ""},
      {"***\n___\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_title(c.answer), c.title) << c.answer;
}

TEST(ArchiveTitle, StripsMarkersAsSpans) {
  // A marker without its partner stays in the text, but a complete span after it is still
  // stripped, as the last case shows.
  struct Case {
    std::string text, plain;
  } cases[] = {
      {"``", "``"},                            // an empty code span is no span
      {"`**word**`", "**word**"},              // code keeps its inside
      {"~~_*deep*_~~", "deep"},                // nested spans stripped level by level
      {"a*b*c and x_y_z", "a*b*c and x_y_z"},  // markers inside words stay
      {"**unclosed and *fine*", "**unclosed and fine"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_inline_markdown(c.text), c.plain) << c.text;
  // The second argument is the depth already reached. At the limit the text comes back unchanged,
  // which bounds the work on deeply nested markers.
  EXPECT_EQ(strip_inline_markdown("*x*", kStripMaxDepth), "*x*");
}

TEST(ArchiveSearch, FindsIgnoringCaseAtByteOffsets) {
  // The offset counts bytes of the original text, not letters and not bytes of the lower-cased
  // copy. In the second case h, the two-byte é, llo and a space come to 1 + 2 + 3 + 1 = 7. An
  // empty query matches at 0.
  struct Case {
    std::string text, query;
    std::optional<std::size_t> at;
  } cases[] = {
      {"Hello World", "world", 6},   {"héllo WÖRLD", "wörld", 7},  // é is two bytes
      {"\u0130stanbul", "i", 0},                                   // İ lower-cases to i + combining dot
      {"STRASSE", "strasse", 0},     {"abc", "", 0},
      {"abc", "abcd", std::nullopt}, {"nothing here", "xyz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_ignoring_case(c.text, c.query), c.at) << c.text << " / " << c.query;
}

TEST(ArchiveSearch, ExcerptsCutAtWordsAroundTheMatch) {
  // Near the start of a short text: whole, no ellipses.
  std::string short40 = "The needle is here in forty characters.";
  // The sentence has 39 characters, so this adds one full stop to make it 40.
  short40.resize(40, '.');
  EXPECT_EQ(excerpt_around(short40, "needle").value(), collapse_white_space(short40));

  // Deep in ordinary prose: "…" then whole words, then "…".
  std::string prose;
  while (text::count_scalars(prose) < 400) prose += "lorem ipsum dolor sit amet ";
  // The repeated phrase is 27 characters long. Cutting at 200 leaves seven phrases (189) and 11
  // more characters, lorem ipsum without the space after it, so the match sits inside the word
  // ipsumNEEDLE. It has to be found there too.
  std::string text = prose.substr(0, 200) + "NEEDLE " + prose;
  auto excerpt = excerpt_around(text, "needle").value();
  ASSERT_TRUE(excerpt.starts_with("\u2026"));
  ASSERT_TRUE(excerpt.ends_with("\u2026"));
  // The ellipsis takes three bytes in UTF-8, so 3 are dropped at the front and 6 in all.
  std::string inner = excerpt.substr(3, excerpt.size() - 6);
  EXPECT_NE(inner.find("NEEDLE"), std::string::npos);
  auto whole_word = [](std::string_view w) {
    for (std::string_view word : {"lorem", "ipsum", "dolor", "sit", "amet"})
      if (w == word) return true;
    return false;
  };
  // The first and last words inside the ellipses must be complete words of the prose, which shows
  // that neither cut went through a word.
  EXPECT_TRUE(whole_word(inner.substr(0, inner.find(' ')))) << inner;
  EXPECT_TRUE(whole_word(inner.substr(inner.rfind(' ') + 1))) << inner;
  // The length is counted in characters rather than bytes, and the ellipses are not part of it.
  EXPECT_LE(text::count_scalars(inner), 120u);

  EXPECT_EQ(excerpt_around("no such thing", "needle"), std::nullopt);
  // One long word: no white space to cut at, so the window is taken as is.
  std::string word(300, 'a');
  // The match is at offset 300 and 30 characters before it are kept. It ends the text, so no
  // ellipsis follows.
  auto cut = excerpt_around(word + "b", "b").value();
  EXPECT_EQ(cut, "\u2026" + std::string(30, 'a') + "b");
}

class ArchiveListing : public ::testing::Test {
 protected:
  fs::path dir() const { return home.archive(); }
  // The archive folder is created up front because some tests write a plain file or list before
  // any record has made it.
  void SetUp() override { fs::create_directories(dir()); }
  TempHome home;
};

TEST_F(ArchiveListing, ListsNewestFirstAndSkipsWhatIsNotAConversation) {
  put(dir(), "0000000000000001-aaaa", record(3000, {turn("q", "older")}));
  put(dir(), "0000000000000002-0001", record(5000, {turn(std::nullopt, "tie small id")}));
  // Two records share an update time, so their ids decide: 00ff comes before 0001, the larger id
  // first.
  put(dir(), "0000000000000002-00ff", record(5000, {turn(std::nullopt, "tie large id")}));
  put(dir(), "0000000000000003-bbbb", record(9000, {turn(std::nullopt, "newest")}));
  // This record and the next have the latest update time, so either would head the list if its
  // folder name were accepted.
  put(dir(), "0000000000000004-ABCD", record(9999, {turn(std::nullopt, "upper hex")}));
  put(dir(), "notes", record(9999, {turn(std::nullopt, "not an id")}));
  fs::create_directories(dir() / "0000000000000005-cccc");  // no record
  fs::create_directories(dir() / "0000000000000006-dddd");
  std::ofstream(dir() / "0000000000000006-dddd" / "thread.json") << "{broken";
  // The name is a valid id, but it belongs to a plain file. The listing has to pass over it
  // without failing.
  std::ofstream(dir() / "0000000000000007-eeee") << "a file";

  auto list = list_archive(dir(), std::nullopt, {}, 0);
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{"0000000000000003-bbbb", "0000000000000002-00ff",
                                                    "0000000000000002-0001", "0000000000000001-aaaa"}));
  // Listing deletes nothing.
  EXPECT_TRUE(fs::exists(dir() / "0000000000000005-cccc"));
  // The folder with the broken record has to survive as well, since its contents might still be
  // wanted.
  EXPECT_TRUE(fs::exists(dir() / "0000000000000006-dddd"));
}

TEST_F(ArchiveListing, EntryDocumentAsThePageReadsIt) {
  put(dir(), "0000001700000000-0a0b",
      record(1700000000500, {turn("what?", "## **Answer** title"), turn("more?", "second")}, ModelChoice::Best));
  put(dir(), "0000001600000000-0c0d", record(1600000000500, {turn(std::nullopt, "x")}, ModelChoice::Balanced));
  // A missing picture does not keep a conversation off the list.
  auto json = archive_list(std::nullopt);
  ASSERT_EQ(json.size(), 2u);
  // The creation time ends in 495 because the helper sets it 5 below the update. Two turns leave 9
  // asks and one turn leaves 10, so the first turn does not count against the allowance of 10. The
  // title has lost its heading and bold markers, and excerpt is present as null because nothing
  // was searched for.
  EXPECT_EQ(json[0], (nlohmann::json{{"id", "0000001700000000-0a0b"},
                                     {"created_ms", 1700000000495ULL},
                                     {"updated_ms", 1700000000500ULL},
                                     {"width", 1024},
                                     {"height", 768},
                                     {"bytes", 117759},
                                     {"tier", "Best"},
                                     {"turns", 2},
                                     {"asks_left", 9},
                                     {"title", "Answer title"},
                                     {"excerpt", nullptr}}));
  EXPECT_EQ(json[1]["tier"], "Fast");  // "balanced" shows as Fast
  EXPECT_EQ(json[1]["asks_left"], 10);

  // A plan allowing two follow-ups per capture leaves the two-turn chat one.
  FollowUpAllowance plan{2, std::nullopt};
  // The two-turn conversation is the newer one, so it is at the front: of 2 follow-ups its second
  // turn has used 1.
  EXPECT_EQ(list_archive(dir(), std::nullopt, plan, 0).front().asks_left, 1u);
}

TEST_F(ArchiveListing, SearchKeepsMatchesAndExplainsThemWithExcerpts) {
  put(dir(), "0000000000000001-0001",
      record(1000, {turn("first question", "Bananas are yellow\nand sweet"), turn("Is a BANANA a berry?", "yes")}));
  put(dir(), "0000000000000002-0002",
      record(2000, {turn(std::nullopt, "Title line\nthe kiwi is brown"), turn("kiwi again?", "kiwi")}));
  // A record with no turns has no text to match, so a search leaves it out, while a plain listing
  // still shows it.
  put(dir(), "0000000000000003-0003", record(3000, {}));  // no turns
  put(dir(), "0000000000000004-0004", record(4000, {turn("q", "Unrelated")}));

  // A query with the ids it should find and the excerpt of each. No excerpt means the title
  // already shows the match.
  struct Case {
    std::optional<std::string> query;
    std::vector<std::pair<std::string, std::optional<std::string>>> hits;  // id, excerpt
  } cases[] = {
      // Title match: no excerpt.
      {"BANANAS", {{"0000000000000001-0001", std::nullopt}}},
      // First turn's answer wins over the second turn's question.
      {"  KIWI ", {{"0000000000000002-0002", "Title line the kiwi is brown"}}},
      // Question before answer within a turn.
      {"berry", {{"0000000000000001-0001", "Is a BANANA a berry?"}}},
      {"nothing like this", {}},
      {"a berry", {{"0000000000000001-0001", "Is a BANANA a berry?"}}},
  };
  // The query is trimmed at both ends but keeps its inner space, so a berry matches as one phrase.
  // The line break in the kiwi answer comes out as a space in the excerpt.
  for (const auto& c : cases) {
    auto list = list_archive(dir(), c.query, {}, 0);
    std::vector<std::pair<std::string, std::optional<std::string>>> got;
    for (const auto& s : list) got.emplace_back(s.id, s.excerpt);
    EXPECT_EQ(got, c.hits) << *c.query;
  }

  // Blank queries are no search: everything, no excerpts, the empty record too.
  for (std::optional<std::string> q : {std::optional<std::string>{}, std::optional<std::string>{"   \t"}}) {
    // A query of only white space behaves like no query. Taken as an empty search text it would
    // match at offset 0, and the record without turns would be missing from the four.
    auto all = list_archive(dir(), q, {}, 0);
    EXPECT_EQ(all.size(), 4u);
    for (const auto& s : all) EXPECT_EQ(s.excerpt, std::nullopt);
  }
}

TEST_F(ArchiveListing, MoreThanTheLimitAreAllListedAndNoFolderListsNothing) {
  for (int i = 0; i < 205; ++i) {
    // The number is padded to 16 digits so that each name is a valid id; a shorter one would be
    // skipped and the count would fall short.
    put(dir(), fmt::format("{:016}-0000", i), record(1000 + i, {turn(std::nullopt, "a")}));
  }
  EXPECT_EQ(list_archive(dir(), std::nullopt, {}, 0).size(), 205u);
  // A folder that does not exist gives an empty list rather than an error, as on a device that has
  // not archived anything yet.
  EXPECT_TRUE(list_archive(home.root() / "missing", std::nullopt, {}, 0).empty());
}

}  // namespace
}  // namespace borvix::app
