#pragma once
// ECDSA the program itself never does: checking a signature it made, and a
// recoverable signature to hand to its key recovery. Verification refuses
// high-S signatures, as the node does.
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <stdexcept>

#include "crypto/ec.h"

namespace qs::test {

inline const secp256k1_context* ecdsa_check_context() {
  static const secp256k1_context* c = [] {
    secp256k1_context* made = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    if (!made) throw std::runtime_error("secp256k1 context");
    return made;
  }();
  return c;
}

inline bool ecdsa_verify(ByteView pubkey, FixedView<32> digest, FixedView<64> signature) {
  const secp256k1_context* ctx = ecdsa_check_context();
  secp256k1_pubkey pk;
  secp256k1_ecdsa_signature sig;
  return (pubkey.size() == 33 || pubkey.size() == 65) &&
         secp256k1_ec_pubkey_parse(ctx, &pk, pubkey.data(), pubkey.size()) == 1 &&
         secp256k1_ecdsa_signature_parse_compact(ctx, &sig, signature.data()) == 1 &&
         secp256k1_ecdsa_verify(ctx, &sig, digest.data(), &pk) == 1;
}

inline std::optional<RecoverableSignature> ecdsa_sign_recoverable(FixedView<32> seckey, FixedView<32> digest) {
  const secp256k1_context* ctx = ecdsa_check_context();
  secp256k1_ecdsa_recoverable_signature sig;
  if (secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), seckey.data(), nullptr, nullptr) != 1)
    return std::nullopt;
  RecoverableSignature out;
  if (secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, out.rs.data(), &out.recid, &sig) != 1)
    return std::nullopt;
  return out;
}

}  // namespace qs::test
