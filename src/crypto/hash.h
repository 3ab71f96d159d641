#pragma once
// Hashes, MACs and key derivation: SHA-2, RIPEMD-160, HMAC, HKDF, PBKDF2.
#include "crypto/secure.h"

namespace qs {

// OpenSSL frees its locks and tables when the process exits, unless told
// otherwise before its first use. Threads that outlive main (the runtime's
// pools, a start-up job) may still be hashing then, so the program calls
// this first thing and leaves the library to the end of the process.
void keep_crypto_through_exit();

Hash256 sha256(ByteView data);
// SHA-256 of SHA-256, as block and transaction ids and Base58Check use it.
Hash256 sha256d(ByteView data);
// MD5, only where a peer's protocol still asks for it (HTTP Digest).
std::array<uint8_t, 16> md5(ByteView data);

// SHA-256 over data fed in pieces (a file read in blocks).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(ByteView data);
  // Once; the stream is spent after.
  Hash256 finish();

 private:
  void* ctx_;
};

// RIPEMD-160 (OpenSSL 3 keeps it out of its default provider).
Hash160 ripemd160(ByteView data);
// RIPEMD-160 of SHA-256: the hash of a public key in an address.
Hash160 hash160(ByteView data);

Hash256 hmac_sha256(ByteView key, ByteView data);
Hash512 hmac_sha512(ByteView key, ByteView data);

// RFC 5869 with SHA-256. expand gives nothing for a length above 255 * 32.
Secret<32> hkdf_sha256_extract(ByteView salt, ByteView ikm);
std::optional<SecureBytes> hkdf_sha256_expand(ByteView prk, ByteView info, size_t length);
// Extract then expand, for the usual 32-byte key.
Secret<32> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info);

// PBKDF2 with HMAC-SHA-512 (the BIP39 seed uses 2048 rounds, 64 bytes).
// Empty when the round count or the length is zero.
SecureBytes pbkdf2_hmac_sha512(ByteView password, ByteView salt, uint32_t iterations, size_t length);

}  // namespace qs
