/*
 * Wraps libsodium for wiping memory, drawing random bytes and comparing secrets in constant time.
 */
#include "crypto/secure.h"

#include <sodium.h>

#include "crypto/detail.h"

namespace qs {

namespace crypto_detail {
void sodium_ready() {
  // A repeated sodium_init returns 1, so only a negative result is a failure; the static keeps the
  // answer for later calls.
  static const bool ready = sodium_init() >= 0;
  must(ready, "sodium_init");
}
}  // namespace crypto_detail

void secure_wipe(void* data, size_t size) {
  if (data && size) sodium_memzero(data, size);
}

void random_fill(std::span<uint8_t> out) {
  crypto_detail::sodium_ready();
  if (!out.empty()) randombytes_buf(out.data(), out.size());
}

Bytes random_bytes(size_t n) {
  Bytes b(n);
  random_fill(b);
  return b;
}

bool const_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qs
