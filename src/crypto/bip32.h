#pragma once
// BIP32 hierarchical deterministic keys on secp256k1: master key from a seed,
// private and public child derivation, paths such as "m/44'/175'/0'/0/0",
// and the xprv/xpub text forms.
#include "crypto/ec.h"

namespace qs {

constexpr uint32_t kBip32Hardened = 0x80000000u;

struct ExtendedPrivateKey {
  SecretKey key;
  std::array<uint8_t, 32> chain_code{};
  uint8_t depth = 0;
  std::array<uint8_t, 4> parent_fingerprint{};
  uint32_t child_number = 0;
};

struct ExtendedPublicKey {
  PubKey33 key{};
  std::array<uint8_t, 32> chain_code{};
  uint8_t depth = 0;
  std::array<uint8_t, 4> parent_fingerprint{};
  uint32_t child_number = 0;
};

// HMAC-SHA512 keyed "Bitcoin seed". Nothing when the seed is not 16 to 64
// bytes or gives an invalid key.
std::optional<ExtendedPrivateKey> bip32_master(ByteView seed);
// Child `index` (hardened when index >= kBip32Hardened). Nothing in the
// rare case the standard tells to skip, or at depth 255.
std::optional<ExtendedPrivateKey> bip32_child(const ExtendedPrivateKey& parent, uint32_t index);
ExtendedPublicKey bip32_neuter(const ExtendedPrivateKey& key);
// Normal children only; nothing for a hardened index.
std::optional<ExtendedPublicKey> bip32_child(const ExtendedPublicKey& parent, uint32_t index);

// "m" then "/"-separated decimal indices below 2^31, each hardened when it
// ends in "'" or "h". Nothing on any other text.
std::optional<std::vector<uint32_t>> bip32_parse_path(std::string_view path);
std::optional<ExtendedPrivateKey> bip32_derive(const ExtendedPrivateKey& root, std::span<const uint32_t> path);
std::optional<ExtendedPrivateKey> bip32_derive(const ExtendedPrivateKey& root, std::string_view path);

// First four bytes of the HASH160 of the compressed public key.
std::array<uint8_t, 4> bip32_fingerprint(const PubKey33& pubkey);

// Base58Check texts with the mainnet versions (xprv / xpub) unless told.
constexpr uint32_t kXprvVersion = 0x0488ADE4u;
constexpr uint32_t kXpubVersion = 0x0488B21Eu;
std::string bip32_serialize(const ExtendedPrivateKey& key, uint32_t version = kXprvVersion);
std::string bip32_serialize(const ExtendedPublicKey& key, uint32_t version = kXpubVersion);

}  // namespace qs
