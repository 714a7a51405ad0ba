/*
 * Keeps each setting as a small file in the configuration folder and finds the base folders for
 * configuration, data and state. Readers and writers both start from config_dir(), which creates
 * and checks the folder on each call, so even a read may make it. Readers turn every failure into
 * "not set" and leave the default to the caller; writers go through write_setting to
 * write_file_atomically and return the failure as text.
 */
#include "app/core/settings_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace fs = std::filesystem;

namespace {

// Only absolute paths count, as the XDG rules ask: a relative or empty variable is treated as
// unset. With XDG_CONFIG_HOME unset and HOME=/home/u the result is /home/u/.config; without a
// usable HOME there is none.
std::optional<fs::path> xdg_base(const char* var, const char* fallback_under_home) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return fs::path(v);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return std::nullopt;
  return fs::path(home) / fallback_under_home;
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

std::optional<fs::path> xdg_config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> xdg_data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> xdg_state_home() { return xdg_base("XDG_STATE_HOME", ".local/state"); }

std::optional<fs::path> data_dir() {
  auto base = xdg_data_home();
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}

std::optional<fs::path> logs_dir() {
  auto base = xdg_state_home();
  if (!base) return std::nullopt;
  return *base / kAppIdentifier / "logs";
}

std::optional<fs::path> config_dir() {
  auto base = xdg_config_home();
  if (!base) return std::nullopt;
  fs::path dir = *base / kAppIdentifier;
  if (!make_private_dir(dir)) return std::nullopt;
  return dir;
}

std::optional<std::string> read_config_file(std::string_view name) {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  std::ifstream in(*dir / std::string(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string content = ss.str();
  // Content that is not UTF-8 is dropped whole, so callers can pass a setting on as text without
  // checking it again.
  if (!text::is_valid_utf8(content)) return std::nullopt;
  auto t = text::trim(content);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// An unset switch is on, but any stored text other than "on" is off: "ON" gives true, "yes" and
// "1" give false.
bool read_switch(std::string_view name) {
  auto v = read_config_file(name);
  if (!v) return true;
  return text::equals_ascii_ci(*v, "on");
}

std::optional<std::uint8_t> parse_u8(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value is at most 255 before the next step and cannot overflow,
    // however long the text. "256" goes 2, 25, 256 and is refused; "+7" gives 7; a lone "+" is
    // refused above.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint8_t> read_number(std::string_view name) {
  auto v = read_config_file(name);
  if (!v) return std::nullopt;
  return parse_u8(*v);
}

// stat follows links, so a link whose target is gone counts as no marker.
bool marker_present(std::string_view name) {
  auto dir = config_dir();
  if (!dir) return false;
  struct stat st {};
  return ::stat((*dir / std::string(name)).c_str(), &st) == 0;
}

TextResult<void> write_file_atomically(const fs::path& path, std::string_view content, unsigned mode) {
  // Created exclusively (so never through a link) under a random name.
  std::string tmp_name = path.string() + ".tmp-XXXXXX";
  // mkostemp writes the chosen name over the X's in tmp_name, which is why tmp is built only
  // afterwards. The file sits beside the target because rename works only within one file system.
  int fd = ::mkostemp(tmp_name.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  const fs::path tmp(tmp_name);
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // write may take only part of the data, so the loop moves on by what was accepted; an
    // interrupted call is simply repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(errno_text(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The file is made 0600; the mode asked for is set on it exactly.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  // A failed close is not retried: the descriptor may already be released and its number reused by
  // another thread.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  // Up to here the old file is untouched. The data was flushed before this step so that the final
  // name does not come to point at content still unwritten.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errno_text(err));
  }
  return {};
}

namespace {
TextResult<void> write_setting(std::string_view name, std::string_view content, std::string_view no_dir_text) {
  auto dir = config_dir();
  if (!dir) return fail(std::string(no_dir_text));
  fs::path path = *dir / std::string(name);
  auto r = write_file_atomically(path, content, kPrivateFileMode);
  if (!r) return fail("writing " + path.string() + ": " + r.error());
  return {};
}
}  // namespace

// A value that trims to nothing leaves an empty file, which read_config_file reports as not set.
TextResult<void> write_text_setting(std::string_view name, std::string_view value, std::string_view no_dir_text) {
  return write_setting(name, text::trim(value), no_dir_text);
}

// "off" has to be written out: removing the file would turn the switch on again, as read_switch
// takes a missing one for on.
TextResult<void> write_switch_setting(std::string_view name, bool on, std::string_view no_dir_text) {
  return write_setting(name, on ? "on" : "off", no_dir_text);
}

TextResult<void> write_number_setting(std::string_view name, unsigned value, std::string_view no_dir_text) {
  return write_setting(name, std::to_string(value), no_dir_text);
}

TextResult<void> write_marker(std::string_view name, std::string_view sentence) {
  std::string content(sentence);
  content.push_back('\n');
  return write_setting(name, content, "no config directory to save the marker in");
}

void tighten_settings_files() {
  auto dir = config_dir();
  if (!dir) return;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // lstat looks at the entry itself, so links, folders and files that are already private are
    // passed over.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) continue;
    // Not through a link swapped in since the look.
    if (::fchmodat(AT_FDCWD, it->path().c_str(), st.st_mode & 07700, AT_SYMLINK_NOFOLLOW) != 0)
      logf("could not make {} private: {}", it->path().string(), errno_text(errno));
  }
}

TextResult<void> remove_setting(std::string_view name) {
  auto dir = config_dir();
  // With no configuration folder there is nothing to remove, so this succeeds where the writers
  // would fail.
  if (!dir) return {};
  fs::path path = *dir / std::string(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("removing " + path.string() + ": " + errno_text(errno));
  return {};
}

}  // namespace borvix::app
