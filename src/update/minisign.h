#pragma once
// minisign public keys and signature files, checked with libsodium: the
// key ID, the signature over the BLAKE2b-512 digest of the message and the
// global signature over that signature and its trusted comment.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs::update {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

// The key file's text: an untrusted comment line, then the Base64 form of
// "Ed", the key ID and the Ed25519 key.
std::optional<MinisignKey> read_minisign_key_file(std::string_view text);
// The same file in Base64, as configurations carry it.
std::optional<MinisignKey> read_minisign_key_base64(std::string_view text);

struct MinisignSignature {
  std::array<uint8_t, 2> algorithm{};  // "ED" prehashed, "Ed" legacy
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};
std::optional<MinisignSignature> read_minisign_signature(std::string_view text);

// Prehashed signatures only; a legacy one is refused.
bool minisign_verify(const MinisignKey& key, const MinisignSignature& sig, std::string_view message);

}  // namespace qs::update
