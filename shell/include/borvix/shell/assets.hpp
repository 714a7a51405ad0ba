#pragma once
// The pages the web views show, kept in memory and served by path.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "borvix/common/result.hpp"

namespace borvix::shell {

// One file as the build embeds it: brotli-compressed bytes and the decoded size.
struct EmbeddedAsset {
  const char* path;  // "/index.html"
  const std::uint8_t* data;
  std::size_t size;
  std::size_t decoded_size;
};

enum class AssetError { NotFound, Corrupt, Unreadable };
std::string_view message(AssetError e);

struct Asset {
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
};

// "text/html; charset=utf-8" for ".html" and so on; "application/octet-stream"
// for an extension we do not know.
std::string mime_type_for(std::string_view path);

// The policy every page is served under.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// The headers an asset is served with, in order.
std::vector<std::pair<std::string, std::string>> response_headers(const Asset& asset);

class AssetTable {
 public:
  AssetTable() = default;
  static AssetTable from_embedded(std::span<const EmbeddedAsset> files);
  // Every regular file under `root` (recursively), stored as it is; tests
  // serve their own pages this way.
  static Result<AssetTable, AssetError> from_directory(const std::filesystem::path& root);

  void add_compressed(std::string path, std::vector<std::uint8_t> brotli, std::size_t decoded_size);
  void add_plain(std::string path, std::vector<std::uint8_t> bytes);

  // `path` is the URL path ("/index.html"); "/" and "" mean "/index.html".
  // Query and fragment are ignored.
  Result<Asset, AssetError> get(std::string_view path) const;
  bool contains(std::string_view path) const;
  std::vector<std::string> paths() const;

 private:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    bool compressed = false;
    std::size_t decoded_size = 0;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace borvix::shell
