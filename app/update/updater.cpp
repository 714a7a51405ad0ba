/*
 * Finds a newer signed release and swaps its package over an installed executable.
 * UpdaterBuilder::build refuses an unusable endpoint, running version or key, so an Updater starts
 * from checked settings. Its check answers a release, which then goes through download, verify and
 * install in that order. A DownloadedPackage carries the open descriptor, the temporary path and
 * the verified flag between those steps; install refuses it while the flag is unset, and dropping
 * it before then closes and unlinks the temporary file.
 */
#include "app/update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/update/release_version.hpp"

namespace borvix::app {

namespace {

UpdaterFailure failure(UpdaterError error, std::string detail = {}) { return {error, std::move(detail)}; }

// The manifest's own signature lies beside it: the same address with ".minisig"
// added to its path.
std::string signature_address(const std::string& endpoint) {
  // The suffix goes before a query or fragment: "latest.json?x=1" becomes
  // "latest.json.minisig?x=1".
  const auto cut = endpoint.find_first_of("?#");
  if (cut == std::string::npos) return endpoint + ".minisig";
  return endpoint.substr(0, cut) + ".minisig" + endpoint.substr(cut);
}

// write may take fewer bytes than asked, so the loop moves on by what was taken: if 4096 of 5000
// go out, 904 remain for the next round. On false, errno still tells why.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads errno as it stands, so call it straight after the failed call, before another one can
// change it.
std::string errno_text() { return std::strerror(errno); }

// The temporary file a download goes into: hidden, beside its target, with
// mkostemp's six characters at the end.
std::string download_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
}
// Used both to build the name in download and to recognise it in remove_stale_downloads, so the
// two must keep agreeing.
constexpr std::size_t kTemporarySuffix = 6;

// A bare file name has an empty parent path, which cannot be opened as a folder; "." stands for
// the same place.
std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

}  // namespace

std::string_view updater_error_message(UpdaterError error) {
  switch (error) {
    case UpdaterError::InsecureEndpoint:
      return "the update endpoint is not an HTTPS address";
    case UpdaterError::BadEndpoint:
      return "the update endpoint is not a URL";
    case UpdaterError::BadKey:
      return "the update-signing key cannot be used";
    case UpdaterError::BadRunningVersion:
      return "the running version is not a release version";
    case UpdaterError::Manifest:
      return "the update manifest could not be fetched";
    case UpdaterError::ManifestUnreadable:
      return "the update manifest cannot be read";
    case UpdaterError::ManifestSignature:
      return "the update manifest's signature does not hold";
    case UpdaterError::NotNewer:
      return "the release is not newer than the running version";
    case UpdaterError::NoPackage:
      return "the update manifest names no package";
    case UpdaterError::Download:
      return "the download failed";
    case UpdaterError::PackageSignature:
      return "the package's signature does not hold";
    case UpdaterError::TemporaryFile:
      return "the download could not be stored";
    case UpdaterError::Replace:
      return "the new version could not be put in place";
  }
  return "the updater failed";
}

std::string UpdaterFailure::text() const {
  std::string out(updater_error_message(error));
  if (!detail.empty()) out += ": " + detail;
  return out;
}

UpdaterResult<void> UpdaterBuilder::endpoint(std::string url) {
  // Checked before it is stored, so a refused address leaves the earlier endpoint in force.
  if (auto ok = check_update_url(url, settings_.loopback_http); !ok) {
    if (ok.error().error == FetchError::Insecure) return make_unexpected(failure(UpdaterError::InsecureEndpoint, url));
    return make_unexpected(failure(UpdaterError::BadEndpoint, ok.error().detail));
  }
  settings_.endpoint = std::move(url);
  return {};
}

UpdaterResult<Updater> UpdaterBuilder::build() const {
  // Checked again because the endpoint may have come in with the constructor's settings, without
  // passing through endpoint().
  if (auto ok = check_update_url(settings_.endpoint, settings_.loopback_http); !ok) {
    if (ok.error().error == FetchError::Insecure) {
      return make_unexpected(failure(UpdaterError::InsecureEndpoint, settings_.endpoint));
    }
    return make_unexpected(failure(UpdaterError::BadEndpoint, ok.error().detail));
  }
  if (!parse_release_version(settings_.current_version)) {
    return make_unexpected(failure(UpdaterError::BadRunningVersion, settings_.current_version));
  }
  auto key = read_minisign_key(settings_.public_key);
  if (!key) return make_unexpected(failure(UpdaterError::BadKey, std::string(signature_error_message(key.error()))));
  return Updater(settings_, settings_.endpoint, *key);
}

UpdaterResult<std::optional<UpdateRelease>> Updater::check() const {
  auto body = fetch_document(endpoint_, settings_.manifest_limits, settings_.loopback_http);
  if (!body) return make_unexpected(failure(UpdaterError::Manifest, body.error().text()));

  // The manifest is the server's word until its own signature holds: nothing
  // in it is read before that.
  FetchLimits small = settings_.manifest_limits;
  // A signature is a short text, so its reply is capped at 65,536 bytes; the other limits stay
  // those of the manifest.
  small.max_bytes = 64 * 1024;
  auto signature_text = fetch_document(signature_address(endpoint_), small, settings_.loopback_http);
  if (!signature_text) return make_unexpected(failure(UpdaterError::ManifestSignature, signature_text.error().text()));
  auto signature = read_minisign_signature(*signature_text);
  if (!signature) {
    return make_unexpected(
        failure(UpdaterError::ManifestSignature, std::string(signature_error_message(signature.error()))));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body->data());
  if (auto ok = verify_minisign(key_, *signature, std::span(bytes, body->size())); !ok) {
    return make_unexpected(failure(UpdaterError::ManifestSignature, std::string(signature_error_message(ok.error()))));
  }

  auto release = read_update_manifest(*body);
  if (!release) {
    return make_unexpected(
        failure(UpdaterError::ManifestUnreadable, std::string(manifest_error_message(release.error()))));
  }
  const auto offered = parse_release_version(release->version);
  const auto running = parse_release_version(settings_.current_version);
  // An equal version compares as 0 and counts as nothing to do, as does an older one, so a signed
  // but older manifest cannot cause a downgrade.
  if (!offered || !running || compare_release_versions(*offered, *running) <= 0) return std::optional<UpdateRelease>{};
  // Asked only once the release is known to be newer; earlier, a current release that leaves out
  // its package would be reported as an error.
  if (!release_installable(*release)) return make_unexpected(failure(UpdaterError::NoPackage));
  if (auto ok = check_update_url(release->url, settings_.loopback_http); !ok) {
    return make_unexpected(failure(UpdaterError::NoPackage, ok.error().text()));
  }
  return std::optional<UpdateRelease>{std::move(*release)};
}

std::size_t remove_stale_downloads(const std::filesystem::path& target) {
  const std::string prefix = download_prefix(target);
  std::size_t removed = 0;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty range, and the answer is 0.
  for (const auto& entry : std::filesystem::directory_iterator(folder_of(target), ec)) {
    const std::string name = entry.path().filename().string();
    // For a target named "borvix" the prefix ".borvix.update-" has 15 characters, so only names of
    // exactly 21 match.
    if (name.size() != prefix.size() + kTemporarySuffix || !name.starts_with(prefix)) continue;
    std::error_code kind_ec;
    // is_regular_file follows links, so a link to a regular file needs the second test to be
    // skipped.
    if (!entry.is_regular_file(kind_ec) || entry.is_symlink(kind_ec)) continue;
    std::error_code remove_ec;
    if (std::filesystem::remove(entry.path(), remove_ec)) ++removed;
  }
  return removed;
}

// The member defaults are in place before the assignment runs, so its reset finds no descriptor or
// file to release.
DownloadedPackage::DownloadedPackage(DownloadedPackage&& other) noexcept { *this = std::move(other); }

DownloadedPackage& DownloadedPackage::operator=(DownloadedPackage&& other) noexcept {
  if (this != &other) {
    // Lets go of the package held so far; otherwise its descriptor would leak and its temporary
    // file would stay behind.
    reset();
    fd_ = std::exchange(other.fd_, -1);
    // The source's path must end up empty, which a plain move does not promise: its destructor
    // would otherwise unlink the file this object now owns.
    path_ = std::exchange(other.path_, {});
    target_ = std::exchange(other.target_, {});
    size_ = other.size_;
    verified_ = std::exchange(other.verified_, false);
  }
  return *this;
}

DownloadedPackage::~DownloadedPackage() { reset(); }

void DownloadedPackage::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // install empties the path after its rename, so an installed executable is not unlinked here.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

UpdaterResult<DownloadedPackage> Updater::download(const UpdateRelease& release, const std::filesystem::path& target,
                                                   const PieceCallback& on_piece,
                                                   const std::function<void()>& on_complete) const {
  if (!release_installable(release)) return make_unexpected(failure(UpdaterError::NoPackage));
  // Beside the target, so the final rename stays on one file system.
  const auto folder = folder_of(target);
  std::string pattern = (folder / (download_prefix(target) + std::string(kTemporarySuffix, 'X'))).string();
  // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  DownloadedPackage package;
  package.fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (package.fd_ < 0)
    return make_unexpected(failure(UpdaterError::TemporaryFile, folder.string() + ": " + errno_text()));
  package.path_ = name.data();
  package.target_ = target;

  // These carry a disk error out of the callback. They are tested before the fetch result, so a
  // full disk is reported as TemporaryFile and not as Download.
  bool write_failed = false;
  std::string write_error;
  auto fetched = fetch_streamed(release.url, settings_.package_limits, settings_.loopback_http,
                                [&](std::span<const std::uint8_t> piece, std::optional<std::uint64_t> total) {
                                  if (!write_all(package.fd_, piece.data(), piece.size())) {
                                    write_failed = true;
                                    write_error = errno_text();
                                    return false;
                                  }
                                  package.size_ += piece.size();
                                  if (on_piece) on_piece(piece.size(), total);
                                  return true;
                                });
  if (write_failed) return make_unexpected(failure(UpdaterError::TemporaryFile, write_error));
  if (!fetched) return make_unexpected(failure(UpdaterError::Download, fetched.error().text()));
  if (on_complete) on_complete();
  return package;
}

// The flag is cleared first and set only at the end, so a failed check leaves the package refused
// by install even if an earlier check had passed.
UpdaterResult<void> Updater::verify(DownloadedPackage& package, const UpdateRelease& release) const {
  package.verified_ = false;
  auto signature = read_minisign_signature(release.signature);
  if (!signature) {
    return make_unexpected(
        failure(UpdaterError::PackageSignature, std::string(signature_error_message(signature.error()))));
  }
  // Hash what is on disk, through our own descriptor: the file that is renamed
  // into place is the file that was checked.
  MinisignPrehash hash;
  // Reading 64 KiB at a time keeps memory use flat whatever the package's size.
  std::vector<std::uint8_t> buffer(1 << 16);
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so reading starts at 0 although the writes left the descriptor's
    // position at the end.
    ssize_t n = ::pread(package.fd_, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_unexpected(failure(UpdaterError::TemporaryFile, errno_text()));
    }
    if (n == 0) break;
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
  // A stored download of 70,000 bytes is read as 65,536 and then 4,464, and the sum must equal the
  // count kept while writing.
  if (static_cast<std::uint64_t>(offset) != package.size_) {
    return make_unexpected(failure(UpdaterError::TemporaryFile, "the stored download changed size"));
  }
  if (auto ok = verify_minisign_prehash(key_, *signature, hash.finish()); !ok) {
    return make_unexpected(failure(UpdaterError::PackageSignature, std::string(signature_error_message(ok.error()))));
  }
  package.verified_ = true;
  return {};
}

UpdaterResult<void> Updater::install(DownloadedPackage& package) const {
  if (!package.verified_ || package.fd_ < 0) {
    return make_unexpected(failure(UpdaterError::PackageSignature, "the package was not verified"));
  }
  mode_t mode = 0755;
  struct stat st {};
  // mkostemp creates the file as 0600, which could not be executed. The mask drops the file type
  // and keeps the permission bits, so 0100755 gives 0755; 0755 is also used when there is no
  // target to copy from.
  if (::stat(package.target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // The contents are flushed before the rename; otherwise a crash could leave the target's name on
  // a file whose data never reached the disk.
  if (::fchmod(package.fd_, mode) != 0 || ::fsync(package.fd_) != 0) {
    return make_unexpected(failure(UpdaterError::Replace, errno_text()));
  }
  // rename replaces the target in one step, so the name refers to either the old program or the
  // new one. If it fails, path_ is still set and the package's destructor removes the temporary
  // file.
  if (::rename(package.path_.c_str(), package.target_.c_str()) != 0) {
    return make_unexpected(failure(UpdaterError::Replace, package.target_.string() + ": " + errno_text()));
  }
  package.path_.clear();  // it is the target now
  ::close(package.fd_);
  package.fd_ = -1;
  // The new version is already in place here, so failing to open or flush the folder does not fail
  // the install.
  if (int dir = ::open(folder_of(package.target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);  // the rename survives a crash
    ::close(dir);
  }
  return {};
}

}  // namespace borvix::app
