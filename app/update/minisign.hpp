#pragma once
// Verification of minisign signatures with libsodium. Only the prehashed form
// ("ED": Ed25519 over the BLAKE2b-512 of the data) is accepted, the signature's
// key id must be the public key's, and the trusted comment is covered by the
// global signature, so neither the data nor the comment can be swapped.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class SignatureError {
  NoPublicKey,
  BadPublicKey,
  BadSignatureFile,
  LegacySignature,
  WrongKey,
  BadSignature,
  BadTrustedComment,
};

std::string_view signature_error_message(SignatureError error);

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// Reads a public key given as the key line of a minisign public-key file, or
// as the base64 of the whole file (comment line and key line).
Result<MinisignKey, SignatureError> read_minisign_key(std::string_view text);

struct MinisignSignature {
  std::array<char, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the four lines of a ".minisig" file, or the base64 of one.
Result<MinisignSignature, SignatureError> read_minisign_signature(std::string_view text);

// BLAKE2b-512 computed piece by piece, for data too large to hold.
class MinisignPrehash {
 public:
  MinisignPrehash();
  void update(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, 64> finish();

 private:
  alignas(64) std::array<std::uint8_t, 384> state_{};
};

// Checks a prehash against a signature made by `key`.
Result<void, SignatureError> verify_minisign_prehash(const MinisignKey& key, const MinisignSignature& signature,
                                                     const std::array<std::uint8_t, 64>& prehash);
// The same over data held in memory.
Result<void, SignatureError> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                             std::span<const std::uint8_t> data);

}  // namespace borvix::app
