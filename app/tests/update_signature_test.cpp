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

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Replaces one line (0-based) of a signature file.
std::string with_line(const std::string& sig, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = read_minisign_key(build::update_public_key);
    ASSERT_TRUE(parsed);
    key = *parsed;
    testing::write_whole(dir.path() / "package", data);
  }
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
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << signature_error_message(r.error());
  }
}

TEST_F(MinisignTest, KeyIdOfAnotherKeyIsRefusedEvenWithAValidSignatureLine) {
  // A key whose id differs but whose public half is ours: the id is pinned.
  auto sig = read_minisign_signature(testing::minisign_file(dir.path() / "package", "file:package"));
  ASSERT_TRUE(sig);
  MinisignKey renamed = key;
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
  EXPECT_EQ(from_line->key_id, from_file->key_id);
  EXPECT_EQ(from_line->public_key, from_file->public_key);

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
