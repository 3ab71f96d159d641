/*
 * Wraps libsecp256k1 behind plain byte arrays: inputs are parsed into the library's own structs,
 * the operation runs, and the result is serialized back. The operations share the one context from
 * secp_ctx(), so nothing else carries over between calls. An unusable key or signature comes back
 * as false or an empty optional, while must() guards steps that should succeed once the input has
 * been accepted. Structs that hold a secret are wiped on the way out.
 */
#include "crypto/ec.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

#include <cstring>

#include "crypto/detail.h"

namespace qs {
using crypto_detail::must;

// Created once; after the blinding below it is only read, which the library
// allows from many threads at once.
const secp256k1_context* crypto_detail::secp_ctx() {
  // A static local is initialised exactly once even if several threads arrive together, so no
  // caller can see a context that is not yet blinded.
  static const secp256k1_context* c = [] {
    secp256k1_context* made = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    must(made != nullptr, "secp256k1 context");
    // The seed only feeds the blinding of secret-key arithmetic; being a Secret, it is wiped when
    // the lambda returns.
    Secret<32> seed = random_secret<32>();
    must(secp256k1_context_randomize(made, seed.data()) == 1, "secp256k1 randomize");
    return made;
  }();
  return c;
}

namespace {



bool parse_pubkey(ByteView in, secp256k1_pubkey& out) {
  // Length selects the encoding, so other sizes stop here; the library then checks the prefix byte
  // and that the point is on the curve.
  if (in.size() != 33 && in.size() != 65) return false;
  return secp256k1_ec_pubkey_parse(crypto_detail::secp_ctx(), &out, in.data(), in.size()) == 1;
}

template <size_t N>
std::array<uint8_t, N> serialize(const secp256k1_pubkey& pk) {
  std::array<uint8_t, N> out;
  // In and out: the library reads the room available and writes back the bytes used, hence the
  // comparison with N afterwards.
  size_t len = N;
  must(secp256k1_ec_pubkey_serialize(crypto_detail::secp_ctx(), out.data(), &len, &pk,
                                     N == 33 ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED) == 1 &&
           len == N,
       "pubkey serialize");
  return out;
}

// Fails exactly when the secret is zero or not below the group order, which is how ec_pubkey
// detects a bad key.
bool pubkey_of(FixedView<32> seckey, secp256k1_pubkey& out) {
  return secp256k1_ec_pubkey_create(crypto_detail::secp_ctx(), &out, seckey.data()) == 1;
}

bool sign(FixedView<32> seckey, FixedView<32> digest, secp256k1_ecdsa_signature& sig) {
  // The default nonce function is RFC 6979; the library gives low-S.
  return secp256k1_ecdsa_sign(crypto_detail::secp_ctx(), &sig, digest.data(), seckey.data(), nullptr, nullptr) == 1;
}

// The library's keypair contains the secret key, so the destructor wipes it on every path, early
// returns and exceptions included.
struct Keypair {
  secp256k1_keypair kp;
  ~Keypair() { secure_wipe(&kp, sizeof kp); }
};

}  // namespace

bool ec_seckey_valid(FixedView<32> seckey) { return secp256k1_ec_seckey_verify(crypto_detail::secp_ctx(), seckey.data()) == 1; }

std::optional<PubKey33> ec_pubkey(FixedView<32> seckey) {
  secp256k1_pubkey pk;
  if (!pubkey_of(seckey, pk)) return std::nullopt;
  return serialize<33>(pk);
}

bool ec_pubkey_valid(ByteView pubkey) {
  secp256k1_pubkey pk;
  return parse_pubkey(pubkey, pk);
}

std::optional<PubKey33> ec_pubkey_compress(ByteView pubkey) {
  secp256k1_pubkey pk;
  if (!parse_pubkey(pubkey, pk)) return std::nullopt;
  return serialize<33>(pk);
}

std::optional<Signature64> ecdsa_sign(FixedView<32> seckey, FixedView<32> digest) {
  secp256k1_ecdsa_signature sig;
  if (!sign(seckey, digest, sig)) return std::nullopt;
  Signature64 out;
  must(secp256k1_ecdsa_signature_serialize_compact(crypto_detail::secp_ctx(), out.data(), &sig) == 1, "signature serialize");
  return out;
}

std::array<uint8_t, 65> RecoverableSignature::bytes() const {
  std::array<uint8_t, 65> out;
  std::copy(rs.begin(), rs.end(), out.begin());
  // The recovery id goes last, so id 1 makes byte 64 equal to 1. The range is not checked here;
  // from_bytes accepts only 0 to 3.
  out[64] = uint8_t(recid);
  return out;
}

std::optional<RecoverableSignature> RecoverableSignature::from_bytes(ByteView in) {
  // The size test must come first, since it keeps in[64] within bounds. The ranges of r and s are
  // left to ecdsa_recover.
  if (in.size() != 65 || in[64] > 3) return std::nullopt;
  RecoverableSignature s;
  std::copy(in.begin(), in.begin() + 64, s.rs.begin());
  s.recid = in[64];
  return s;
}

std::optional<Signature64> ecdsa_low_s(FixedView<64> signature) {
  secp256k1_ecdsa_signature sig;
  if (secp256k1_ecdsa_signature_parse_compact(crypto_detail::secp_ctx(), &sig, signature.data()) != 1)
    return std::nullopt;
  // A high s is replaced by the group order minus s, which is equally valid for the same key and
  // digest; a low s stays as it is. Input and output may be the same object.
  secp256k1_ecdsa_signature_normalize(crypto_detail::secp_ctx(), &sig, &sig);
  Signature64 out{};
  secp256k1_ecdsa_signature_serialize_compact(crypto_detail::secp_ctx(), out.data(), &sig);
  return out;
}

std::optional<PubKey65> ecdsa_recover(FixedView<32> digest, const RecoverableSignature& in) {
  // recid is a public field and may hold anything. The library treats an id outside 0 to 3 as a
  // misuse by the caller, which aborts by default, so it is refused first.
  if (in.recid < 0 || in.recid > 3) return std::nullopt;
  secp256k1_ecdsa_recoverable_signature sig;
  secp256k1_pubkey pk;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(crypto_detail::secp_ctx(), &sig, in.rs.data(), in.recid) != 1 ||
      secp256k1_ecdsa_recover(crypto_detail::secp_ctx(), &pk, &sig, digest.data()) != 1)
    return std::nullopt;
  // Success means only that some key fits the signature and digest; the caller still has to
  // compare it with the expected signer.
  return serialize<65>(pk);
}

std::optional<XOnlyPubKey> schnorr_pubkey(FixedView<32> seckey) {
  Keypair k;
  if (secp256k1_keypair_create(crypto_detail::secp_ctx(), &k.kp, seckey.data()) != 1) return std::nullopt;
  secp256k1_xonly_pubkey xonly;
  // The null argument skips the parity of y: BIP-340 keys are the x coordinate alone and imply the
  // even y.
  must(secp256k1_keypair_xonly_pub(crypto_detail::secp_ctx(), &xonly, nullptr, &k.kp) == 1, "keypair xonly");
  XOnlyPubKey out;
  must(secp256k1_xonly_pubkey_serialize(crypto_detail::secp_ctx(), out.data(), &xonly) == 1, "xonly serialize");
  return out;
}

bool xonly_pubkey_valid(FixedView<32> xonly) {
  secp256k1_xonly_pubkey pk;
  // Not every 32-byte value passes: x must be below the field prime and belong to a point on the
  // curve.
  return secp256k1_xonly_pubkey_parse(crypto_detail::secp_ctx(), &pk, xonly.data()) == 1;
}

std::optional<Signature64> schnorr_sign(FixedView<32> seckey, FixedView<32> msg) {
  // Fresh randomness makes two signatures of the same message differ, yet both verify. The Secret
  // converts to a FixedView, which selects the overload below.
  const Secret<32> aux = random_secret<32>();
  return schnorr_sign(seckey, msg, aux);
}

std::optional<Signature64> schnorr_sign(FixedView<32> seckey, FixedView<32> msg, FixedView<32> aux_rand) {
  Keypair k;
  if (secp256k1_keypair_create(crypto_detail::secp_ctx(), &k.kp, seckey.data()) != 1) return std::nullopt;
  Signature64 sig;
  if (secp256k1_schnorrsig_sign32(crypto_detail::secp_ctx(), sig.data(), msg.data(), &k.kp, aux_rand.data()) != 1) return std::nullopt;
  return sig;
}

std::optional<SelfNamedSignature> schnorr_sign_self_named(
    FixedView<32> seckey, const std::function<std::array<uint8_t, 32>(const XOnlyPubKey&)>& message_of,
    FixedView<32> aux_rand) {
  Keypair k;
  if (secp256k1_keypair_create(crypto_detail::secp_ctx(), &k.kp, seckey.data()) != 1) return std::nullopt;
  secp256k1_xonly_pubkey xonly;
  must(secp256k1_keypair_xonly_pub(crypto_detail::secp_ctx(), &xonly, nullptr, &k.kp) == 1, "keypair xonly");
  SelfNamedSignature out;
  must(secp256k1_xonly_pubkey_serialize(crypto_detail::secp_ctx(), out.pubkey.data(), &xonly) == 1, "xonly serialize");
  // The public key must be filled in before this call, because the callback builds the message
  // from it. With an invalid secret the callback is never reached.
  const std::array<uint8_t, 32> msg = message_of(out.pubkey);
  if (secp256k1_schnorrsig_sign32(crypto_detail::secp_ctx(), out.sig.data(), msg.data(), &k.kp, aux_rand.data()) != 1)
    return std::nullopt;
  return out;
}

bool schnorr_verify(FixedView<32> xonly, FixedView<32> msg, FixedView<64> signature) {
  secp256k1_xonly_pubkey pk;
  // The order matters: pk is only set once parsing succeeds, and the short circuit keeps
  // verification from reading it otherwise.
  return secp256k1_xonly_pubkey_parse(crypto_detail::secp_ctx(), &pk, xonly.data()) == 1 &&
         secp256k1_schnorrsig_verify(crypto_detail::secp_ctx(), signature.data(), msg.data(), msg.size(), &pk) == 1;
}

std::optional<Secret<33>> ecdh_point(FixedView<32> seckey, ByteView peer_pubkey) {
  secp256k1_pubkey pk;
  if (!parse_pubkey(peer_pubkey, pk) || !ec_seckey_valid(seckey)) return std::nullopt;
  // Multiplying the peer's point by our scalar gives the raw shared point.
  if (secp256k1_ec_pubkey_tweak_mul(crypto_detail::secp_ctx(), &pk, seckey.data()) != 1) return std::nullopt;
  Secret<33> out;
  size_t len = 33;
  must(secp256k1_ec_pubkey_serialize(crypto_detail::secp_ctx(), out.data(), &len, &pk, SECP256K1_EC_COMPRESSED) == 1, "point serialize");
  // The multiplication worked in place, so pk no longer holds the peer's public key but the shared
  // secret point.
  secure_wipe(&pk, sizeof pk);
  return out;
}

}  // namespace qs
