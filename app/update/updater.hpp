#pragma once
// The self-updater: built from the configured endpoint and signing key, it
// checks the signed manifest, downloads a package beside the installed
// executable while verifying it, and swaps it in with one rename.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/minisign.hpp"
#include "app/update/update_fetch.hpp"
#include "app/update/update_manifest.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

enum class UpdaterError {
  InsecureEndpoint,
  BadEndpoint,
  BadKey,
  BadRunningVersion,
  Manifest,
  ManifestUnreadable,
  ManifestSignature,
  NotNewer,
  NoPackage,
  Download,
  PackageSignature,
  TemporaryFile,
  Replace,
};

std::string_view updater_error_message(UpdaterError error);

struct UpdaterFailure {
  UpdaterError error;
  std::string detail;
  std::string text() const;  // the message, then ": " and the detail when there is one
};

template <class T>
using UpdaterResult = Result<T, UpdaterFailure>;

struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;
  std::string current_version;
  // Plain HTTP to this machine: only a development build, whose service is
  // the local stand-in, may fetch updates that way.
  LoopbackHttp loopback_http = LoopbackHttp::Refused;
  FetchLimits manifest_limits{};
  FetchLimits package_limits{std::chrono::milliseconds(5000), std::chrono::milliseconds(0), std::chrono::seconds(30),
                             std::uint64_t{1} << 30};
};

class Updater;

class UpdaterBuilder {
 public:
  explicit UpdaterBuilder(UpdaterSettings settings) : settings_(std::move(settings)) {}
  // Makes `url` the only endpoint; refuses one that is not HTTPS (plain HTTP
  // only to this machine, and only when the settings allow it).
  UpdaterResult<void> endpoint(std::string url);
  UpdaterResult<Updater> build() const;

 private:
  UpdaterSettings settings_;
};

// A package downloaded and hashed, in a temporary file beside its target.
// Removed when dropped unless installed; one a crash left behind is removed
// by `remove_stale_downloads` at the next start.
class DownloadedPackage {
 public:
  DownloadedPackage() = default;
  DownloadedPackage(DownloadedPackage&& other) noexcept;
  DownloadedPackage& operator=(DownloadedPackage&& other) noexcept;
  ~DownloadedPackage();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  friend class Updater;
  void reset();
  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path target_;
  std::uint64_t size_ = 0;
  bool verified_ = false;
};

// Removes the temporary downloads beside `target` that an install cut short by
// a crash or a kill left behind (each up to a whole package). Answers how many.
std::size_t remove_stale_downloads(const std::filesystem::path& target);

class Updater {
 public:
  // Fetches the manifest and its signature; nothing in the manifest is read
  // before the signature holds. nullopt when the release is not newer than
  // the running version.
  UpdaterResult<std::optional<UpdateRelease>> check() const;

  // Streams the release's package into a temporary file in `target`'s folder,
  // reporting each piece. `on_piece` gets each piece's length and the
  // reply's Content-Length; `on_complete` runs once the whole body is in.
  using PieceCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
  UpdaterResult<DownloadedPackage> download(const UpdateRelease& release, const std::filesystem::path& target,
                                            const PieceCallback& on_piece,
                                            const std::function<void()>& on_complete) const;

  // Checks the downloaded bytes against the release's signature.
  UpdaterResult<void> verify(DownloadedPackage& package, const UpdateRelease& release) const;

  // Renames a verified package over its target, keeping the target's mode.
  UpdaterResult<void> install(DownloadedPackage& package) const;

  const std::string& endpoint() const { return endpoint_; }

 private:
  friend class UpdaterBuilder;
  Updater(UpdaterSettings settings, std::string endpoint, MinisignKey key)
      : settings_(std::move(settings)), endpoint_(std::move(endpoint)), key_(key) {}

  UpdaterSettings settings_;
  std::string endpoint_;
  MinisignKey key_;
};

}  // namespace borvix::app
