#pragma once
// Authenticated encryption, X25519 key agreement and Argon2id.
// Every sealed text is the ciphertext followed by its 16-byte tag.
#include "crypto/secure.h"

namespace qs {

constexpr size_t kAeadTagSize = 16;

// AES-256-GCM with a 12-byte nonce.
Bytes aes256gcm_encrypt(FixedView<32> key, FixedView<12> nonce, ByteView plain, ByteView ad);
std::optional<SecureBytes> aes256gcm_decrypt(FixedView<32> key, FixedView<12> nonce, ByteView sealed,
                                             ByteView ad);

// The bare ChaCha20 stream of RFC 8439 (12-byte nonce, 32-bit block counter)
// XORed over the data; it authenticates nothing.
Bytes chacha20_xor(FixedView<32> key, FixedView<12> nonce, ByteView data, uint32_t counter = 0);

// XChaCha20-Poly1305 (24-byte nonce, safe to draw at random).
Bytes xchacha20poly1305_encrypt(FixedView<32> key, FixedView<24> nonce, ByteView plain, ByteView ad);
std::optional<SecureBytes> xchacha20poly1305_decrypt(FixedView<32> key, FixedView<24> nonce, ByteView sealed,
                                                     ByteView ad);

// X25519 (RFC 7748). The secret is clamped when used, not when stored.
std::array<uint8_t, 32> x25519_public(FixedView<32> secret);
// Nothing when the peer key is a low-order point (all-zero shared secret).
std::optional<Secret<32>> x25519_shared(FixedView<32> secret, FixedView<32> peer_public);

// Argon2id v1.3 with one lane. The salt is 16 bytes; memory is in bytes.
// Nothing when a parameter is outside the library's range.
struct Argon2Params {
  uint64_t ops = 0;       // passes
  size_t mem_bytes = 0;   // e.g. 19456 KiB = 19456 * 1024
};
std::optional<SecureBytes> argon2id(ByteView password, FixedView<16> salt, const Argon2Params& params,
                                    size_t length);

}  // namespace qs
