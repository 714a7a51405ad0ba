/*
 * Gives this device an identifier and a name to present to the service. `device_id` prefers the
 * stored identifier, then one derived from the machine id and the user's profile folder, then a
 * random one, and saves whichever it had to make. Derivation is repeatable: the same machine and
 * profile give the same identifier even after the settings file is lost.
 */
#include "app/signin/device_identity.hpp"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>

#include "app/core/settings_store.hpp"
#include "borvix/common/env.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace fs = std::filesystem;

std::vector<fs::path> machine_id_paths() { return {"/etc/machine-id", "/var/lib/dbus/machine-id"}; }

// The high four bits come first, so the byte 0xA7 becomes "a7".
std::string to_hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// Cleaning and lower-casing make the result independent of a trailing newline or the case of the
// id's letters. Any change to these steps, the label or the separator would give existing devices
// a different identifier.
std::optional<std::string> derive_device_id_from(std::string_view machine_id, std::string_view profile) {
  // Invalid bytes become U+FFFD, trailing NULs go, then white space.
  std::string id = text::from_u32(text::to_u32(machine_id));
  while (!id.empty() && id.back() == '\0') id.pop_back();
  id = text::trim_copy(id);
  if (id.empty()) return std::nullopt;
  // ASCII letters alone are changed, so the result doesn't depend on the locale.
  for (char& c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string message = id;
  // The NUL marks where the id ends: without it, "ab" with "c" and "a" with "bc" would hash the
  // same text.
  message.push_back('\0');
  message.append(profile);

  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> tag{};
  crypto_auth_hmacsha256_state state;
  // The init, update and final form accepts a key of any length, which the label needs as it is
  // shorter than the 32 bytes of libsodium's one-call form.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(kDeviceIdentityLabel.data()),
                              kDeviceIdentityLabel.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&state, tag.data());
  // Half of the 32-byte tag is kept, giving 32 hexadecimal digits.
  return to_hex(tag.data(), 16);
}

namespace {
// The machine id file, refused when larger than the 128 bytes an id can take.
std::optional<std::string> read_machine_id(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit, so an oversized file shows itself by filling the buffer.
  std::string content(129, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  auto n = static_cast<std::size_t>(in.gcount());
  // A normal short file sets the stream's eof and fail bits, so `bad` is tested instead of the
  // stream itself.
  if (n > 128 || in.bad()) return std::nullopt;
  content.resize(n);
  return content;
}
}  // namespace

// With neither variable set, the profile is empty and the identifier depends on the machine id
// alone.
std::optional<std::string> derive_device_id(const std::vector<fs::path>& paths) {
  std::string profile;
  if (auto p = env_nonempty("USERPROFILE")) {
    profile = *p;
  } else if (auto h = env_nonempty("HOME")) {
    profile = *h;
  }
  for (const auto& path : paths) {
    auto id = read_machine_id(path);
    if (!id) continue;
    // A file that reads but holds a blank id doesn't end the search; the next path is tried.
    if (auto derived = derive_device_id_from(*id, profile)) return derived;
  }
  return std::nullopt;
}

namespace {
std::string random_device_id() {
  std::array<unsigned char, 16> bytes{};
  // `sodium_init` returns 1 when the library is already initialised, so just a negative result
  // counts as failure.
  if (sodium_init() >= 0) {
    randombytes_buf(bytes.data(), bytes.size());
  } else {
    // The clock stands in for a random source that cannot start.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    unsigned __int128 v = ns < 0 ? 0 : static_cast<unsigned __int128>(ns);
    // Fills the bytes from the lowest upwards, so the fast-changing part of the clock comes first.
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(v & 0xFF);
      v >>= 8;
    }
  }
  return to_hex(bytes.data(), bytes.size());
}
}  // namespace

std::string device_id() {
  // A stored identifier wins even if derivation would now give another; `probe_service` handles
  // the move between them.
  if (auto stored = read_config_file("device")) return *stored;
  std::string id = derive_device_id().value_or(std::string());
  if (id.empty()) id = random_device_id();
  (void)write_text_setting("device", id, "no config directory to save the device id in");
  return id;
}

std::optional<std::string> device_name() {
  if (auto n = env_nonempty("COMPUTERNAME")) return n;
  if (auto n = env_nonempty("HOSTNAME")) return n;
  // Shells keep HOSTNAME to themselves on Linux; the kernel's name is the same thing.
  char buf[256] = {};
  // The last byte is held back and stays zero, so a name cut to fit still ends in a NUL.
  if (::gethostname(buf, sizeof buf - 1) == 0 && buf[0] != '\0') {
    std::string name = text::trim_copy(buf);
    if (!name.empty() && text::is_valid_utf8(name)) return name;
  }
  return std::nullopt;
}

}  // namespace borvix::app
