#include "crypto/hash.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include "crypto/detail.h"

namespace qs {
using crypto_detail::must;
using crypto_detail::nonnull;
using crypto_detail::sodium_ready;

namespace {

template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* md, ByteView data) {
  std::array<uint8_t, N> out;
  unsigned int len = 0;
  must(EVP_Digest(nonnull(data.data()), data.size(), out.data(), &len, md, nullptr) == 1 && len == N, "digest");
  return out;
}

template <size_t N>
std::array<uint8_t, N> hmac(const char* md_name, ByteView key, ByteView data) {
  // HMAC pads a short key with zeros, so the empty key equals the key "\0";
  // OpenSSL refuses an empty one.
  static const uint8_t zero_key = 0;
  if (key.empty()) key = ByteView(&zero_key, 1);
  std::array<uint8_t, N> out;
  size_t len = 0;
  must(EVP_Q_mac(nullptr, "HMAC", nullptr, md_name, nullptr, key.data(), key.size(), nonnull(data.data()),
                 data.size(), out.data(), out.size(), &len) != nullptr &&
           len == N,
       "hmac");
  return out;
}

EVP_KDF* hkdf_kdf() {
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  must(kdf != nullptr, "HKDF fetch");
  return kdf;
}

// HKDF-Expand of RFC 5869 (the extract step is a plain HMAC).
bool hkdf_expand_into(ByteView prk, ByteView info, uint8_t* out, size_t len) {
  if (prk.empty()) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(hkdf_kdf());
  must(ctx != nullptr, "HKDF context");
  char digest_name[] = "SHA256";
  int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  OSSL_PARAM params[5];
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0);
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(prk.data()), prk.size());
  if (!info.empty())
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  const bool ok = EVP_KDF_derive(ctx, out, len, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

}  // namespace

void keep_crypto_through_exit() {
  must(OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1, "OPENSSL_init_crypto");
}

// Messages of up to two blocks (a name, a key, a digest hashed again) are
// hashed by libsodium: OpenSSL looks its digest up on every call, which
// costs more than hashing them, and the first lookup sets up its provider,
// megabytes a start that hashes only names would hold for nothing.
constexpr size_t kShortMessage = 119;

Hash256 sha256(ByteView data) {
  if (data.size() > kShortMessage) return digest<32>(EVP_sha256(), data);
  sodium_ready();
  Hash256 out;
  crypto_hash_sha256(out.data(), nonnull(data.data()), data.size());
  return out;
}
Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  must(ctx_ != nullptr && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) == 1, "digest");
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Stream::update(ByteView data) {
  must(EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), nonnull(data.data()), data.size()) == 1, "digest");
}

Hash256 Sha256Stream::finish() {
  Hash256 out;
  unsigned int len = 0;
  must(EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) == 1 && len == out.size(), "digest");
  return out;
}

Hash256 sha256d(ByteView data) { return sha256(sha256(data)); }
std::array<uint8_t, 16> md5(ByteView data) { return digest<16>(EVP_md5(), data); }

Hash256 hmac_sha256(ByteView key, ByteView data) { return hmac<32>("SHA256", key, data); }
Hash512 hmac_sha512(ByteView key, ByteView data) { return hmac<64>("SHA512", key, data); }

Secret<32> hkdf_sha256_extract(ByteView salt, ByteView ikm) {
  // No salt means HashLen zero bytes, which HMAC treats as the empty key.
  Hash256 prk = hmac_sha256(salt, ikm);
  Secret<32> out{FixedView<32>(prk)};
  secure_wipe(prk.data(), prk.size());
  return out;
}

std::optional<SecureBytes> hkdf_sha256_expand(ByteView prk, ByteView info, size_t length) {
  if (length == 0 || length > 255 * 32 || prk.empty()) return std::nullopt;
  SecureBytes out(length);
  must(hkdf_expand_into(prk, info, out.data(), out.size()), "HKDF expand");
  return out;
}

Secret<32> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info) {
  const Secret<32> prk = hkdf_sha256_extract(salt, ikm);
  Secret<32> key;
  must(hkdf_expand_into(prk, info, key.data(), key.size()), "HKDF expand");
  return key;
}

SecureBytes pbkdf2_hmac_sha512(ByteView password, ByteView salt, uint32_t iterations, size_t length) {
  constexpr size_t kMax = size_t(INT32_MAX);  // the library counts in int
  if (iterations == 0 || length == 0 || length > kMax || iterations > kMax || password.size() > kMax ||
      salt.size() > kMax)
    return {};
  SecureBytes out(length);
  must(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(nonnull(password.data())), int(password.size()),
                         nonnull(salt.data()), int(salt.size()), int(iterations), EVP_sha512(), int(length),
                         out.data()) == 1,
       "PBKDF2");
  return out;
}

}  // namespace qs
