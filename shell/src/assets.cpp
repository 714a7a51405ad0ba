#include "borvix/shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace borvix::shell {

std::string_view message(AssetError e) {
  switch (e) {
    case AssetError::NotFound:
      return "no such page";
    case AssetError::Corrupt:
      return "an embedded page could not be decoded";
    case AssetError::Unreadable:
      return "a page file could not be read";
  }
  return "unknown page error";
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto [e, type] : kTypes)
      if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::vector<std::pair<std::string, std::string>> response_headers(const Asset& asset) {
  return {
      {"Content-Type", asset.mime_type},
      {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  };
}

AssetTable AssetTable::from_embedded(std::span<const EmbeddedAsset> files) {
  AssetTable table;
  for (const auto& f : files)
    table.add_compressed(f.path, std::vector<std::uint8_t>(f.data, f.data + f.size), f.decoded_size);
  return table;
}

Result<AssetTable, AssetError> AssetTable::from_directory(const std::filesystem::path& root) {
  AssetTable table;
  std::error_code ec;
  auto it = std::filesystem::recursive_directory_iterator(root, ec);
  if (ec) return make_unexpected(AssetError::Unreadable);
  for (const auto& entry : it) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) return make_unexpected(AssetError::Unreadable);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    table.add_plain("/" + entry.path().lexically_relative(root).generic_string(), std::move(bytes));
  }
  return table;
}

void AssetTable::add_compressed(std::string path, std::vector<std::uint8_t> brotli, std::size_t decoded_size) {
  entries_[std::move(path)] = Entry{std::move(brotli), true, decoded_size};
}

void AssetTable::add_plain(std::string path, std::vector<std::uint8_t> bytes) {
  auto size = bytes.size();
  entries_[std::move(path)] = Entry{std::move(bytes), false, size};
}

namespace {
std::string_view normalise(std::string_view path) {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") return "/index.html";
  return path;
}
}  // namespace

bool AssetTable::contains(std::string_view path) const { return entries_.find(normalise(path)) != entries_.end(); }

std::vector<std::string> AssetTable::paths() const {
  std::vector<std::string> out;
  for (const auto& [p, e] : entries_) out.push_back(p);
  return out;
}

Result<Asset, AssetError> AssetTable::get(std::string_view path) const {
  auto key = normalise(path);
  auto it = entries_.find(key);
  if (it == entries_.end()) return make_unexpected(AssetError::NotFound);
  const Entry& e = it->second;
  Asset asset{mime_type_for(key), {}};
  if (!e.compressed) {
    asset.bytes = e.bytes;
    return asset;
  }
  // One spare byte tells a stream longer than recorded from one of the right size.
  asset.bytes.resize(e.decoded_size + 1);
  size_t out_size = asset.bytes.size();
  auto rc = BrotliDecoderDecompress(e.bytes.size(), e.bytes.data(), &out_size, asset.bytes.data());
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != e.decoded_size) return make_unexpected(AssetError::Corrupt);
  asset.bytes.resize(out_size);
  return asset;
}

}  // namespace borvix::shell
