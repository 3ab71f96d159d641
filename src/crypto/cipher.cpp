/*
 * Wraps OpenSSL for AES-GCM and libsodium for the other primitives behind functions that keep no
 * state between calls. Bad outside input, such as a short or altered sealed text, comes back as
 * nothing, whereas a library call that should not fail throws through must. Decrypted text is
 * handed out only after its tag has been verified. Each libsodium function calls sodium_ready
 * before its first library call.
 */
#include "crypto/cipher.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <climits>

#include "base/reader_reach.h"
#include "crypto/detail.h"

namespace qs {
using crypto_detail::must;
using crypto_detail::nonnull;
using crypto_detail::sodium_ready;

namespace {

// Frees the context on every way out, including when must throws halfway through a call.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  CipherCtx() { must(ctx != nullptr, "cipher context"); }
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL takes lengths as int; a larger size would be cut by the casts below.
bool fits_int(size_t n) { return n <= size_t(INT_MAX); }

}  // namespace

Bytes aes256gcm_encrypt(FixedView<32> key, FixedView<12> nonce, ByteView plain, ByteView ad) {
  // An oversized input throws here, while aes256gcm_decrypt returns nothing for one.
  must(fits_int(plain.size()) && fits_int(ad.size()), "AES-GCM input size");
  CipherCtx c;
  Bytes out(plain.size() + kAeadTagSize);
  int len = 0;
  must(EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1, "AES-GCM init");
  // A null output marks the bytes as associated data, authenticated but not encrypted. It has to
  // go in before the text.
  if (!ad.empty()) must(EVP_EncryptUpdate(c.ctx, nullptr, &len, ad.data(), int(ad.size())) == 1, "AES-GCM ad");
  if (!plain.empty())
    must(EVP_EncryptUpdate(c.ctx, out.data(), &len, plain.data(), int(plain.size())) == 1, "AES-GCM update");
  must(EVP_EncryptFinal_ex(c.ctx, out.data() + plain.size(), &len) == 1, "AES-GCM final");
  // The tag exists only after the final call and goes right behind the ciphertext: 10 bytes of
  // text give 26 sealed bytes.
  must(EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, int(kAeadTagSize), out.data() + plain.size()) == 1,
       "AES-GCM tag");
  return out;
}

std::optional<SecureBytes> aes256gcm_decrypt(FixedView<32> key, FixedView<12> nonce, ByteView sealed,
                                             ByteView ad) {
  // The size test comes first because n would wrap for fewer than 16 bytes. Exactly 16 is valid:
  // an empty text with its tag.
  if (sealed.size() < kAeadTagSize || !fits_int(sealed.size()) || !fits_int(ad.size())) return std::nullopt;
  const size_t n = sealed.size() - kAeadTagSize;
  CipherCtx c;
  SecureBytes out(n);
  int len = 0;
  must(EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1, "AES-GCM init");
  if (!ad.empty()) must(EVP_DecryptUpdate(c.ctx, nullptr, &len, ad.data(), int(ad.size())) == 1, "AES-GCM ad");
  if (n) must(EVP_DecryptUpdate(c.ctx, out.data(), &len, sealed.data(), int(n)) == 1, "AES-GCM update");
  uint8_t tag[kAeadTagSize];
  // Copied because the control call takes a non-const pointer.
  std::copy(sealed.begin() + n, sealed.end(), tag);
  must(EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(kAeadTagSize), tag) == 1, "AES-GCM tag");
  uint8_t end[16];
  // This is where the tag is compared; until it succeeds, out holds unverified text and must not
  // be used.
  if (EVP_DecryptFinal_ex(c.ctx, end, &len) != 1) return std::nullopt;  // SecureBytes wipes what was written
  return out;
}

namespace {

// libsodium's two IETF AEADs share one calling convention.
using SodiumSeal = int (*)(unsigned char*, unsigned long long*, const unsigned char*, unsigned long long,
                           const unsigned char*, unsigned long long, const unsigned char*, const unsigned char*,
                           const unsigned char*);
using SodiumOpen = int (*)(unsigned char*, unsigned long long*, unsigned char*, const unsigned char*,
                           unsigned long long, const unsigned char*, unsigned long long, const unsigned char*,
                           const unsigned char*);

Bytes sodium_seal(SodiumSeal seal, const uint8_t* key, const uint8_t* nonce, ByteView plain, ByteView ad) {
  sodium_ready();
  Bytes out(plain.size() + kAeadTagSize);
  unsigned long long len = 0;
  // The null argument is the secret nonce slot of the libsodium interface, which these ciphers do
  // not use.
  seal(out.data(), &len, nonnull(plain.data()), plain.size(), nonnull(ad.data()), ad.size(), nullptr, nonce, key);
  return out;
}

std::optional<SecureBytes> sodium_open(SodiumOpen open, const uint8_t* key, const uint8_t* nonce, ByteView sealed,
                                       ByteView ad) {
  sodium_ready();
  if (sealed.size() < kAeadTagSize) return std::nullopt;
  SecureBytes out(sealed.size() - kAeadTagSize);
  unsigned long long len = 0;
  // With a null output libsodium only verifies the tag, which is all an empty text needs.
  if (open(out.empty() ? nullptr : out.data(), &len, nullptr, sealed.data(), sealed.size(), nonnull(ad.data()),
           ad.size(), nonce, key) != 0)
    return std::nullopt;
  return out;
}

}  // namespace

// Running it again with the same key, nonce and counter restores the data. The counter is the
// first 64-byte block used, so 1 skips the first 64 bytes of the stream. Using the same blocks for
// two texts reveals their XOR.
Bytes chacha20_xor(FixedView<32> key, FixedView<12> nonce, ByteView data, uint32_t counter) {
  sodium_ready();
  Bytes out(data.size());
  if (!data.empty())
    crypto_stream_chacha20_ietf_xor_ic(out.data(), data.data(), data.size(), nonce.data(), counter, key.data());
  return out;
}

Bytes xchacha20poly1305_encrypt(FixedView<32> key, FixedView<24> nonce, ByteView plain, ByteView ad) {
  return sodium_seal(crypto_aead_xchacha20poly1305_ietf_encrypt, key.data(), nonce.data(), plain, ad);
}

std::optional<SecureBytes> xchacha20poly1305_decrypt(FixedView<32> key, FixedView<24> nonce, ByteView sealed,
                                                     ByteView ad) {
  if (sealed.size() < kAeadTagSize) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  return sodium_open(crypto_aead_xchacha20poly1305_ietf_decrypt, key.data(), nonce.data(), sealed, ad);
}

std::array<uint8_t, 32> x25519_public(FixedView<32> secret) {
  sodium_ready();
  std::array<uint8_t, 32> pub;
  must(crypto_scalarmult_base(pub.data(), secret.data()) == 0, "X25519 base");
  return pub;
}

std::optional<Secret<32>> x25519_shared(FixedView<32> secret, FixedView<32> peer_public) {
  sodium_ready();
  Secret<32> shared;
  // libsodium refuses (and we pass on) an all-zero result.
  if (crypto_scalarmult(shared.data(), secret.data(), peer_public.data()) != 0) return std::nullopt;
  // The raw curve output, with no hash or key derivation applied.
  return shared;
}

std::optional<SecureBytes> argon2id(ByteView password, FixedView<16> salt, const Argon2Params& params,
                                    size_t length) {
  sodium_ready();
  // Ties the fixed salt view to the length libsodium reads, as crypto_pwhash gets no salt length.
  static_assert(crypto_pwhash_SALTBYTES == 16);
  // Limits are tested beforehand so that a refused parameter costs no hashing and a later failure
  // means memory.
  if (length < crypto_pwhash_BYTES_MIN || length > crypto_pwhash_BYTES_MAX) return std::nullopt;
  if (params.ops < crypto_pwhash_argon2id_OPSLIMIT_MIN || params.ops > crypto_pwhash_argon2id_OPSLIMIT_MAX)
    return std::nullopt;
  if (params.mem_bytes < crypto_pwhash_argon2id_MEMLIMIT_MIN || params.mem_bytes > crypto_pwhash_argon2id_MEMLIMIT_MAX)
    return std::nullopt;
  SecureBytes out(length);
  // The memory limit is passed in bytes: 19456 KiB is 19922944.
  if (crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(nonnull(password.data())),
                    password.size(), salt.data(), params.ops, params.mem_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;  // out of memory
  return out;
}

}  // namespace qs
