#pragma once
// Internal to the crypto module (never included by other modules): the shared
// library contexts and failure handling for calls that only fail when memory
// runs out or the library is broken.
#include <stdexcept>
#include <string>

#include <secp256k1.h>

namespace qs::crypto_detail {

// A failing primitive with valid inputs is a broken process, not a result.
[[noreturn]] inline void library_failure(const char* what) {
  throw std::runtime_error(std::string("crypto library failure: ") + what);
}
inline void must(bool ok, const char* what) {
  if (!ok) library_failure(what);
}

// A non-null pointer for empty inputs (some library calls refuse null).
inline const unsigned char* nonnull(const unsigned char* p) {
  static const unsigned char zero = 0;
  return p ? p : &zero;
}

// Starts libsodium once; every libsodium user calls it first.
void sodium_ready();

// The process-wide secp256k1 context (created and blinded on first use).
const secp256k1_context* secp_ctx();

}  // namespace qs::crypto_detail
