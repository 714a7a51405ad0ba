// Minisign verification of update files, against signatures made by the
// minisign tool with the development key pair.
#include <gtest/gtest.h>
#include <sodium.h>

#include "app/tests/update_test_support.hpp"
#include "app/update/minisign.hpp"
#include "borvix/build_settings.hpp"

namespace borvix::app {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// The span only borrows the string's storage, so the string has to outlive whatever reads the
// span.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Replaces one line (0-based) of a signature file.
std::string with_line(const std::string& sig, int index, const std::string& line) {
  // getline drops each line end and the loop below puts a single newline back, so the other lines
  // come through unchanged. In a signature file, index 1 is the signature line and index 2 the
  // trusted comment.
  std::vector<std::string> lines;
  std::stringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws when the signature has fewer lines than expected, where operator[] would write
  // past the end.
  lines.at(index) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// The encoded length counts a terminating NUL, which is cut off at the end. 74 bytes need 101
// characters of room and leave 100 of text.
std::string to_base64(const std::uint8_t* bytes, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A prehashed signature of `data` in the ".minisig" layout with exactly this
// trusted comment, made with the development secret key. The minisign tool
// puts a comment of its own in place of an empty one, so empty comments are
// signed here (and checked with the tool before use).
std::string sign_with_comment(const std::string& data, const std::string& comment) {
  const std::string key_file = testing::read_whole(testing::dev_secret_key());
  std::stringstream lines(key_file);
  std::string line;
  // The first read takes the comment line and the second overwrites it with the base64 key line.
  std::getline(lines, line);
  std::getline(lines, line);
  // Base64 text is longer than the bytes it stands for, so a buffer of the line's length is always
  // large enough; len receives the real size.
  std::vector<std::uint8_t> key(line.size());
  size_t len = 0;
  EXPECT_EQ(sodium_base642bin(key.data(), key.size(), line.data(), line.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  // Unencrypted layout: algorithms (6), salt (32), limits (16), key id (8), secret key (64), checksum (32).
  EXPECT_EQ(len, 158u);
  // The id follows algorithms, salt and limits: 6 + 32 + 16 = 54. The secret key starts 8 bytes
  // later, at 62, and its 64 bytes end where the checksum begins, at 126.
  const std::uint8_t* key_id = key.data() + 54;
  const std::uint8_t* secret = key.data() + 62;

  // What gets signed is the 64-byte BLAKE2b digest of the data, not the data itself; the "ED"
  // below marks that form.
  std::array<std::uint8_t, 64> prehash{};
  crypto_generichash_blake2b(prehash.data(), prehash.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                             data.size(), nullptr, 0);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74, so the signature is written at
  // offset 10.
  std::array<std::uint8_t, 74> signature_line{'E', 'D'};
  std::copy(key_id, key_id + 8, signature_line.begin() + 2);
  crypto_sign_detached(signature_line.data() + 10, nullptr, prehash.data(), prehash.size(), secret);
  // The second signature covers the first one's 64 bytes followed by the comment text, without the
  // algorithm, the key id or the "trusted comment: " prefix. For an empty comment it covers just
  // those 64 bytes.
  std::vector<std::uint8_t> global_input(signature_line.begin() + 10, signature_line.end());
  global_input.insert(global_input.end(), comment.begin(), comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), secret);
  return "untrusted comment: signature from a test\n" + to_base64(signature_line.data(), signature_line.size()) +
         "\ntrusted comment: " + comment + "\n" + to_base64(global.data(), global.size()) + "\n";
}

// Expects text with bare newlines; one that already had a carriage return would end up with two.
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running with an unset key. The file on disk
  // holds the same bytes as data, so a signature the tool makes of the file can be checked against
  // the string.
  void SetUp() override {
    auto parsed = read_minisign_key(build::update_public_key);
    ASSERT_TRUE(parsed);
    key = *parsed;
    testing::write_whole(dir.path() / "package", data);
  }
  // Reading and verifying report through the same error type, so a test can tell from the one
  // result which stage refused: a malformed file never reaches verification.
  Result<void, SignatureError> check(const std::string& signature_text, const std::string& content) {
    auto sig = read_minisign_signature(signature_text);
    if (!sig) return make_unexpected(sig.error());
    return verify_minisign(key, *sig, bytes_of(content));
  }

  TempFolder dir;
  MinisignKey key;
  std::string data = std::string("package bytes\n") + std::string(100000, 'x');
};

TEST_F(MinisignTest, AcceptsAPrehashedSignatureOfTheSameBytes) {
  const auto sig = testing::minisign_file(dir.path() / "package", "file:package");
  EXPECT_TRUE(check(sig, data));
  // The same signature given as base64 of the whole file, as manifests carry it.
  std::string b64(sodium_base64_encoded_len(sig.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  EXPECT_TRUE(check(b64, data));
}

TEST_F(MinisignTest, RefusesEveryTamperedOrForeignSignature) {
  const auto good = testing::minisign_file(dir.path() / "package", "file:package");
  const auto legacy = [&] {
    auto copy = dir.path() / "legacy";
    testing::write_whole(copy, data);
    return testing::minisign_file(copy, "file:package", testing::dev_secret_key(), /*legacy=*/true);
  }();
  const auto foreign = [&] {
    auto copy = dir.path() / "foreign";
    testing::write_whole(copy, data);
    return testing::minisign_file(copy, "file:package", testing::other_secret_key(dir.path()));
  }();
  std::string changed = data;
  // Flips the lowest bit of one byte, turning the "g" of "package" into "f"; the length stays the
  // same.
  changed[5] ^= 1;

  struct Case {
    const char* name;
    std::string signature;
    std::string content;
    SignatureError error;
  };
  const Case cases[] = {
      {"changed data", good, changed, SignatureError::BadSignature},
      {"legacy non-prehashed", legacy, data, SignatureError::LegacySignature},
      {"another key", foreign, data, SignatureError::WrongKey},
      {"trusted comment changed", with_line(good, 2, "trusted comment: file:other"), data,
       SignatureError::BadTrustedComment},
      {"no trusted comment line", with_line(good, 2, "comment: file:package"), data, SignatureError::BadSignatureFile},
      {"truncated signature", with_line(good, 1, "RUS2vOZW/h+zQQ=="), data, SignatureError::BadSignatureFile},
      {"empty", "", data, SignatureError::BadSignatureFile},
  };
  for (const auto& c : cases) {
    auto r = check(c.signature, c.content);
    // Stops at a row that was wrongly accepted, since such a result has no error to read.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << signature_error_message(r.error());
  }
}

TEST_F(MinisignTest, TheTrustedCommentIsReadExactlyAsSigned) {
  const fs::path package = dir.path() / "package";
  // Made by the tool, and an empty comment made here that the tool itself accepts.
  std::vector<std::pair<std::string, std::string>> signed_comments;
  // Every round signs the same package and so reuses one signature file; the text is kept here
  // before the next round.
  for (const std::string comment : {"file:package ", "file:package\t", " ", "  blanks on both sides \t "})
    signed_comments.emplace_back(comment, testing::minisign_file(package, comment));
  const std::string empty = sign_with_comment(data, "");
  testing::write_whole(dir.path() / "empty.minisig", empty);
  ASSERT_EQ(testing::run_program({"minisign", "-V", "-q", "-p",
                                  (fs::path(BORVIX_SOURCE_DIR) / "server/fixtures/dev-update-key.pub").string(), "-m",
                                  package.string(), "-x", (dir.path() / "empty.minisig").string()}),
            0)
      << "the tool does not accept the empty-comment signature";
  // Added last, so that entry 0 stays "file:package " for the checks at the end.
  signed_comments.emplace_back("", empty);

  for (const auto& [comment, signature] : signed_comments) {
    // With CRLF ends the carriage return must be dropped without taking the comment's own trailing
    // blanks along.
    for (const std::string& text : {signature, with_crlf(signature)}) {
      auto read = read_minisign_signature(text);
      ASSERT_TRUE(read) << "[" << comment << "]: " << signature_error_message(read.error());
      EXPECT_EQ(read->trusted_comment, comment);
      auto r = check(text, data);
      EXPECT_TRUE(r) << "[" << comment << "]: " << signature_error_message(r.error());
    }
  }

  // The blanks are covered by the signature like the rest of the comment.
  const std::string& spaced = signed_comments[0].second;
  // The signed comment ends in one space; these end in none, two and a tab. A reader that trimmed
  // blanks would see no difference between them.
  for (const char* changed :
       {"trusted comment: file:package", "trusted comment: file:package  ", "trusted comment: file:package\t"}) {
    auto r = check(with_line(spaced, 2, changed), data);
    ASSERT_FALSE(r) << changed;
    EXPECT_EQ(r.error(), SignatureError::BadTrustedComment) << changed;
  }
  // An empty comment still needs its whole prefix.
  auto cut = check(with_line(empty, 2, "trusted comment:"), data);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), SignatureError::BadSignatureFile);
}

TEST_F(MinisignTest, KeyIdOfAnotherKeyIsRefusedEvenWithAValidSignatureLine) {
  // A key whose id differs but whose public half is ours: the id is pinned.
  auto sig = read_minisign_signature(testing::minisign_file(dir.path() / "package", "file:package"));
  ASSERT_TRUE(sig);
  MinisignKey renamed = key;
  // Inverting a byte changes it whatever its value, so the ids are sure to differ. The public key
  // is untouched and the signature would still verify, which leaves the id comparison as the only
  // ground for refusal.
  renamed.key_id[0] ^= 0xff;
  auto r = verify_minisign(renamed, *sig, bytes_of(data));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SignatureError::WrongKey);
}

TEST(MinisignKey, ReadsTheKeyLineOrTheWholeFileAndRefusesTheRest) {
  const std::string file = testing::read_whole(fs::path(BORVIX_SOURCE_DIR) / "server/fixtures/dev-update-key.pub");
  std::string b64(sodium_base64_encoded_len(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  auto from_line = read_minisign_key(build::update_public_key);
  auto from_file = read_minisign_key(b64);
  ASSERT_TRUE(from_line && from_file);
  // This also ties the build's key to the fixture file: if only one of them were replaced, the
  // comparison would fail.
  EXPECT_EQ(from_line->key_id, from_file->key_id);
  EXPECT_EQ(from_line->public_key, from_file->public_key);

  // Blank text counts as no key at all, while text that is present but unusable is a bad key.
  // "RWS2vOZW" is valid base64 but gives only 6 bytes, too few for a key.
  const std::pair<std::string, SignatureError> bad[] = {
      {"", SignatureError::NoPublicKey},
      {"   ", SignatureError::NoPublicKey},
      {"not base64!", SignatureError::BadPublicKey},
      {"RWS2vOZW", SignatureError::BadPublicKey},
      // A signature line is not a key.
      {"RUS2vOZW/h+zQVBGWpou74PlJ9PR58sRHPUSV1IPQFeLKI5lXZvvAr5fUcnfgcXx84I3BnIWaHTekdSBQybGDg4eaEXGDgO1PQU=",
       SignatureError::BadPublicKey},
  };
  for (const auto& [text, error] : bad) {
    auto r = read_minisign_key(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

}  // namespace
}  // namespace borvix::app
