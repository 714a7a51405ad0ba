#pragma once
// This device's identity for the service: a stable identifier kept in the
// settings file "device", derived from the machine id and the user's home
// folder with HMAC-SHA256, and a device name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvix::app {

// The HMAC key: 30 ASCII bytes, the same for every installation of a build.
inline constexpr std::string_view kDeviceIdentityLabel = "com.tellarbow.borvix device v1";

// Where the machine id is looked for, in order.
std::vector<std::filesystem::path> machine_id_paths();

// The identifier derived from a machine id text and a profile folder text:
// the first 16 bytes of HMAC-SHA256(label, lower(id) NUL profile) as hex.
// Absent when the id is blank.
std::optional<std::string> derive_device_id_from(std::string_view machine_id, std::string_view profile);
// The derived identifier of this machine and user (first machine id file
// that reads, $USERPROFILE else $HOME); absent without a machine id.
std::optional<std::string> derive_device_id(const std::vector<std::filesystem::path>& paths = machine_id_paths());

// The stored identifier, else a derived or random one, which is then stored.
// Never fails.
std::string device_id();

// COMPUTERNAME, else HOSTNAME, else the kernel's host name.
std::optional<std::string> device_name();

// Bytes as lower-case hexadecimal, two digits per byte.
std::string to_hex(const unsigned char* bytes, std::size_t n);

}  // namespace borvix::app
