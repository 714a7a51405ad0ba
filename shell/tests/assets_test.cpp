/*
 * Checks how an AssetTable is filled and read: from pages built into the test program, from brotli
 * streams added by hand and from a folder on disk. Adding an entry reports no failure in these
 * tests; a bad stream or a wrong recorded size shows only when get decodes it. The last test
 * covers the type and the headers that go out with an asset.
 */
#include "borvix/shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>

namespace borvix::embedded {
std::span<const shell::EmbeddedAsset> shell_test_pages();
}

namespace borvix::shell {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AssetTable, ServesEmbeddedPagesDecodedWithTheirType) {
  auto table = AssetTable::from_embedded(embedded::shell_test_pages());
  auto index = table.get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");
  // Binary mode keeps line ends as they are on disk, so the decoded page can be compared byte for
  // byte with its source.
  std::ifstream source(std::string(BORVIX_SOURCE_DIR) + "/shell/tests/pages/index.html", std::ios::binary);
  std::string expected((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text(index->bytes), expected);
  // The root, a query and a fragment all name the same file.
  for (const char* path : {"/", "", "/index.html?x=1", "/index.html#top"}) {
    auto same = table.get(path);
    ASSERT_TRUE(same) << path;
    EXPECT_EQ(same->bytes, index->bytes) << path;
  }
}

TEST(AssetTable, RefusesWhatItDoesNotHoldAndWhatDoesNotDecode) {
  auto table = AssetTable::from_embedded(embedded::shell_test_pages());
  // Look-up is by exact path: parent steps are not resolved, case counts and the leading slash is
  // required, although the empty path stands for the index page.
  for (const char* path : {"/missing.js", "/../index.html", "index.html", "/INDEX.HTML", "/tests/pages/index.html"}) {
    auto got = table.get(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), AssetError::NotFound) << path;
  }
  AssetTable broken;
  // The entry exists but its bytes are no brotli stream, so the error must be Corrupt and not
  // NotFound.
  broken.add_compressed("/bad.js", {0x1b, 0x2f, 0xff, 0x00, 0x12}, 10);
  ASSERT_FALSE(broken.get("/bad.js"));
  EXPECT_EQ(broken.get("/bad.js").error(), AssetError::Corrupt);

  // A stream that decodes to more or fewer bytes than recorded is refused too.
  std::string body = "console.log('hello');";
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(body.size()));
  // Goes in as the buffer's capacity and comes back as the length written; the resize below cuts
  // the unused tail, which would otherwise follow the stream as stray bytes.
  size_t packed_size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                                    reinterpret_cast<const std::uint8_t*>(body.data()), &packed_size, packed.data()));
  packed.resize(packed_size);
  AssetTable sizes;
  sizes.add_compressed("/right.js", packed, body.size());
  // The body has 21 bytes, so the three entries share one stream recorded as 21, 20 and 22 bytes;
  // only the first may be served.
  sizes.add_compressed("/short.js", packed, body.size() - 1);
  sizes.add_compressed("/long.js", packed, body.size() + 1);
  ASSERT_TRUE(sizes.get("/right.js"));
  EXPECT_EQ(text(sizes.get("/right.js")->bytes), body);
  EXPECT_FALSE(sizes.get("/short.js"));
  EXPECT_FALSE(sizes.get("/long.js"));
}

TEST(AssetTable, ReadsAFolderOfPlainFiles) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  auto root = std::filesystem::temp_directory_path() / ("borvix-assets-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "sub");
  std::ofstream(root / "a.css") << "body{}";
  std::ofstream(root / "sub" / "b.js") << "x=1";
  auto table = AssetTable::from_directory(root);
  // The folder goes before the table is read, which proves that the table holds the contents
  // itself. It also sets up the last check, where loading a folder that does not exist must fail.
  std::filesystem::remove_all(root);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->paths(), (std::vector<std::string>{"/a.css", "/sub/b.js"}));
  EXPECT_EQ(text(table->get("/sub/b.js")->bytes), "x=1");
  EXPECT_FALSE(AssetTable::from_directory(root));
}

TEST(AssetTable, TypesAndHeaders) {
  // The extension is matched without regard to case, and only in the last path segment: the dot in
  // "/dir.js/file" belongs to a folder, so the file gets the fallback type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/main.js", "text/javascript; charset=utf-8"},
      {"/style.CSS", "text/css; charset=utf-8"},
      {"/icons/app.png", "image/png"},
      {"/font.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;

  auto headers = response_headers(Asset{"text/css; charset=utf-8", {}});
  // An absent header gives an empty string, so it fails the comparison instead of breaking the
  // look-up.
  auto value = [&](const std::string& name) {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::string();
  };
  EXPECT_EQ(value("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(value("Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:");
  EXPECT_EQ(value("X-Content-Type-Options"), "nosniff");
}

}  // namespace
}  // namespace borvix::shell
