/*
 * Reads minisign keys and signatures from text and checks them with libsodium against a 64-byte
 * BLAKE2b prehash. Both readers take the same path: unwrap a file given whole as base64, split it
 * into lines, decode strictly, then cut the bytes at fixed offsets into arrays. Data goes through
 * a MinisignPrehash, with update called for each piece and finish once at the end, and the digest
 * is handed to verify_minisign_prehash with the key and the signature. Failures come back as a
 * SignatureError, which signature_error_message turns into words.
 */
#include "app/update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace borvix::app {

namespace {

// MinisignPrehash keeps the libsodium state in its own 384-byte array and reaches it by a cast, so
// the header needs no sodium.h. A libsodium whose state is larger stops the build here instead of
// writing past the array.
static_assert(sizeof(crypto_generichash_blake2b_state) <= 384);

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Strict: no characters are skipped, and decoding must reach the end of the text, so anything left
// over after valid base64 is a failure. After a failure the contents of out mean nothing.
bool base64_decode(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.empty()) return false;  // nothing we read may be empty
  // The text's own length is room enough, since four characters give at most three bytes: 56
  // characters become 42 bytes, and the resize below cuts off the rest.
  out.assign(text.size(), 0);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return false;
  }
  out.resize(len);
  return true;
}

// The lines without their line ends ("\n" or "\r\n") and nothing else
// removed: the trusted comment is signed exactly as written, blanks included.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && trim_line(lines.back()).empty()) lines.pop_back();
  // Blank lines at the end are gone by now, so extra newlines there don't change the count the
  // readers check; blank lines in between stay and do count.
  return lines;
}

// The comment after "trusted comment: ", as signed; none when the line is not one.
std::optional<std::string_view> trusted_comment_of(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with(kTrustedPrefix)) return std::nullopt;
  return line.substr(kTrustedPrefix.size());
}

// A file given whole as base64 (as build settings and manifests carry it).
std::string unwrap_base64_file(std::string_view text) {
  // A bare key line is valid base64 too, but it decodes to bytes that start with "Ed" and not with
  // the comment, so it comes back unchanged, as does text with a newline in it.
  std::vector<std::uint8_t> bytes;
  if (text.find('\n') == std::string_view::npos && base64_decode(trim_line(text), bytes)) {
    std::string decoded(bytes.begin(), bytes.end());
    if (decoded.starts_with("untrusted comment:")) return decoded;
  }
  return std::string(text);
}

}  // namespace

std::string_view signature_error_message(SignatureError error) {
  switch (error) {
    case SignatureError::NoPublicKey:
      return "no update-signing key is configured";
    case SignatureError::BadPublicKey:
      return "the update-signing key is not a minisign public key";
    case SignatureError::BadSignatureFile:
      return "the signature is not a minisign signature";
    case SignatureError::LegacySignature:
      return "the signature is not prehashed, and only prehashed signatures are accepted";
    case SignatureError::WrongKey:
      return "the signature was made with another key";
    case SignatureError::BadSignature:
      return "the signature does not match";
    case SignatureError::BadTrustedComment:
      return "the signature's trusted comment does not match";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "the signature could not be checked";
}

Result<MinisignKey, SignatureError> read_minisign_key(std::string_view text) {
  // A blank setting is reported as no key at all, apart from a key that is present but malformed.
  if (trim_line(text).empty()) return make_unexpected(SignatureError::NoPublicKey);
  if (sodium_init() < 0) return make_unexpected(SignatureError::BadPublicKey);
  // Kept in a local because the lines below are views into it.
  const std::string whole = unwrap_base64_file(text);
  auto lines = split_lines(whole);
  if (lines.empty() || lines.size() > 2) return make_unexpected(SignatureError::BadPublicKey);
  if (lines.size() == 2 && !trim_line(lines[0]).starts_with("untrusted comment:")) {
    return make_unexpected(SignatureError::BadPublicKey);
  }
  std::vector<std::uint8_t> raw;
  // 42 bytes are the two letters, 8 of key id and 32 of Ed25519 key, hence the offsets 2 and 10
  // below.
  if (!base64_decode(trim_line(lines.back()), raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    return make_unexpected(SignatureError::BadPublicKey);
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.public_key.data(), raw.data() + 10, 32);
  return key;
}

Result<MinisignSignature, SignatureError> read_minisign_signature(std::string_view text) {
  if (sodium_init() < 0) return make_unexpected(SignatureError::BadSignatureFile);
  const std::string whole = unwrap_base64_file(text);
  auto lines = split_lines(whole);
  if (lines.size() != 4 || !trim_line(lines[0]).starts_with("untrusted comment:")) {
    return make_unexpected(SignatureError::BadSignatureFile);
  }
  auto comment = trusted_comment_of(lines[2]);
  if (!comment) return make_unexpected(SignatureError::BadSignatureFile);
  std::vector<std::uint8_t> raw;
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!base64_decode(trim_line(lines[1]), raw) || raw.size() != 74) {
    return make_unexpected(SignatureError::BadSignatureFile);
  }
  MinisignSignature sig;
  sig.algorithm = {static_cast<char>(raw[0]), static_cast<char>(raw[1])};
  std::memcpy(sig.key_id.data(), raw.data() + 2, 8);
  std::memcpy(sig.signature.data(), raw.data() + 10, 64);
  // Copied, because the view points into whole, which ends with this call.
  sig.trusted_comment = std::string(*comment);
  std::vector<std::uint8_t> global;
  if (!base64_decode(trim_line(lines[3]), global) || global.size() != 64) {
    return make_unexpected(SignatureError::BadSignatureFile);
  }
  std::memcpy(sig.global_signature.data(), global.data(), 64);
  if (sig.algorithm[0] == 'E' && sig.algorithm[1] == 'd') return sig;  // refused when verified, with its reason
  if (sig.algorithm[0] != 'E' || sig.algorithm[1] != 'D') return make_unexpected(SignatureError::BadSignatureFile);
  return sig;
}

MinisignPrehash::MinisignPrehash() {
  [[maybe_unused]] const int ready = sodium_init();  // checked again where a signature is verified
  // Unkeyed, with a 64-byte digest; finish must ask for the same length.
  crypto_generichash_blake2b_init(reinterpret_cast<crypto_generichash_blake2b_state*>(state_.data()), nullptr, 0, 64);
}

void MinisignPrehash::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_blake2b_update(reinterpret_cast<crypto_generichash_blake2b_state*>(state_.data()), bytes.data(),
                                    bytes.size());
}

// Closes the hash state, so call it once, after the last update; another hash needs a new object.
std::array<std::uint8_t, 64> MinisignPrehash::finish() {
  std::array<std::uint8_t, 64> out{};
  crypto_generichash_blake2b_final(reinterpret_cast<crypto_generichash_blake2b_state*>(state_.data()), out.data(),
                                   out.size());
  return out;
}

Result<void, SignatureError> verify_minisign_prehash(const MinisignKey& key, const MinisignSignature& signature,
                                                     const std::array<std::uint8_t, 64>& prehash) {
  if (sodium_init() < 0) return make_unexpected(SignatureError::BadSignature);
  if (signature.algorithm[0] == 'E' && signature.algorithm[1] == 'd') {
    return make_unexpected(SignatureError::LegacySignature);
  }
  // Checked here as well because the struct's fields are public and need not have come from
  // read_minisign_signature.
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D') {
    return make_unexpected(SignatureError::BadSignatureFile);
  }
  // Compared before the signatures, so one made with another key is reported as that and not as a
  // mismatch of the data.
  if (signature.key_id != key.key_id) return make_unexpected(SignatureError::WrongKey);
  if (crypto_sign_verify_detached(signature.signature.data(), prehash.data(), prehash.size(), key.public_key.data()) !=
      0) {
    return make_unexpected(SignatureError::BadSignature);
  }
  // The global signature covers the 64 signature bytes followed directly by the comment, in that
  // order: a 20-character comment makes 84 bytes. It is checked second, so BadTrustedComment means
  // that the data itself did match.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0) {
    return make_unexpected(SignatureError::BadTrustedComment);
  }
  return {};
}

// Hashes the whole span in one update and then takes the prehash path, so both forms share the
// same checks and errors.
Result<void, SignatureError> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                             std::span<const std::uint8_t> data) {
  MinisignPrehash hash;
  hash.update(data);
  return verify_minisign_prehash(key, signature, hash.finish());
}

}  // namespace borvix::app
