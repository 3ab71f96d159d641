#pragma once
// secp256k1 through libsecp256k1: keys, ECDSA (RFC 6979 nonces, low S),
// recoverable signatures, BIP-340 Schnorr signatures and the raw shared point.
// One process-wide context, created and blinded on first use.
#include <functional>

#include "crypto/secure.h"

namespace qs {

using PubKey33 = std::array<uint8_t, 33>;  // compressed
using PubKey65 = std::array<uint8_t, 65>;  // uncompressed
using XOnlyPubKey = std::array<uint8_t, 32>;
using Signature64 = std::array<uint8_t, 64>;  // r || s, big-endian

// Not zero and below the group order.
bool ec_seckey_valid(FixedView<32> seckey);
std::optional<PubKey33> ec_pubkey(FixedView<32> seckey);

// Public keys in either encoding (33 or 65 bytes).
bool ec_pubkey_valid(ByteView pubkey);
std::optional<PubKey33> ec_pubkey_compress(ByteView pubkey);

// ECDSA over a 32-byte digest. Signatures come out low-S, as the node wants.
std::optional<Signature64> ecdsa_sign(FixedView<32> seckey, FixedView<32> digest);
// The compact signature with s in its low form; nothing when r or s is not
// below the group order.
std::optional<Signature64> ecdsa_low_s(FixedView<64> signature);

// A signature from which the public key can be recovered.
struct RecoverableSignature {
  Signature64 rs{};
  int recid = 0;  // 0 to 3
  // r || s || recid, 65 bytes.
  std::array<uint8_t, 65> bytes() const;
  static std::optional<RecoverableSignature> from_bytes(ByteView rs_recid);
};
std::optional<PubKey65> ecdsa_recover(FixedView<32> digest, const RecoverableSignature& sig);

// BIP-340 Schnorr over a 32-byte message with x-only keys.
std::optional<XOnlyPubKey> schnorr_pubkey(FixedView<32> seckey);
bool xonly_pubkey_valid(FixedView<32> xonly);
// Signs with 32 bytes of fresh randomness as auxiliary data.
std::optional<Signature64> schnorr_sign(FixedView<32> seckey, FixedView<32> msg);
std::optional<Signature64> schnorr_sign(FixedView<32> seckey, FixedView<32> msg, FixedView<32> aux_rand);
bool schnorr_verify(FixedView<32> xonly, FixedView<32> msg, FixedView<64> signature);
// Signs a message that names its own signer (a Nostr event's id covers its
// public key): `message_of` is given the x-only key and answers the 32
// bytes to sign. One key derivation serves both. Nothing for an invalid
// secret.
struct SelfNamedSignature {
  XOnlyPubKey pubkey{};
  Signature64 sig{};
};
std::optional<SelfNamedSignature> schnorr_sign_self_named(
    FixedView<32> seckey, const std::function<std::array<uint8_t, 32>(const XOnlyPubKey&)>& message_of,
    FixedView<32> aux_rand);

// Our secret times the peer's public key, as the compressed 33-byte point
// (not hashed). Nothing when the secret or the key is invalid.
std::optional<Secret<33>> ecdh_point(FixedView<32> seckey, ByteView peer_pubkey);

}  // namespace qs
