/*
 * Derives a signing key from recovery words, signs 32-byte digests with it, and checks the digest
 * and reason texts that go with a signature. Callers turn a text digest into bytes with
 * parse_sign_digest before shop_key_sign. Nothing is stored here: the key is derived from the
 * words and passphrase at each call.
 */
#include "keystore/store_key.h"

#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "wallet/recovery_words.h"
#include "wallet/words_fetch.h"

namespace qs::keystore {

namespace {

std::string hex_of(std::span<const std::uint8_t> bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool control_char(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

std::optional<SecretKey> derive_shop_key(std::string_view words, std::string_view passphrase) {
  const std::optional<Secret<64>> seed = wallet::bip39_seed_from_words(words, passphrase);
  if (!seed) return std::nullopt;
  return wallet::derive_key_at_path(*seed, kStoreKeyPath);
}

Result<std::string> shop_key_sign(const SecretKey& key, FixedView<32> digest) {
  if (!ec_seckey_valid(key)) return fail(std::string(kStoreKeyFailedText));
  auto sig = ecdsa_sign(key, digest);
  if (!sig) return fail(std::string(kStoreKeyFailedText));
  return hex_of(*sig);
}

std::optional<std::string> sign_key_pubkey_hex(const SecretKey& key) {
  auto pub = ec_pubkey(key);
  if (!pub) return std::nullopt;
  return hex_of(*pub);
}

// Hashes the 33 decoded bytes, not their 66 hex digits, so hashing the text itself gives another
// value.
std::optional<std::string> store_key_fingerprint(std::string_view pubkey_hex) {
  if (pubkey_hex.size() != 66) return std::nullopt;
  auto bytes = hex_decode(pubkey_hex);
  if (!bytes) return std::nullopt;
  return hex_of(sha256(*bytes));
}

std::optional<std::array<std::uint8_t, 32>> parse_sign_digest(std::string_view digest) {
  if (digest.size() != 64) return std::nullopt;
  auto bytes = hex_decode(digest);
  // The size must be exactly 32 because the copy below fills a fixed array without a bound of its
  // own.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// Returns the trimmed reason, or nothing when it is empty, too long, not UTF-8 or holds a control
// character. The UTF-8 check must precede the loop, which reads continuation bytes without testing
// for the end.
std::optional<std::string> check_sign_reason(std::string_view reason) {
  const std::string_view trimmed = trim_unicode_ws(reason);
  if (trimmed.empty() || !utf8_valid(trimmed) || utf8_length(trimmed) > 80) return std::nullopt;
  // Decode each scalar value once: control characters may be two bytes (U+0080..U+009F).
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto b = static_cast<unsigned char>(trimmed[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    // Keeps the payload bits of the lead byte; each later byte adds six. C2 85 gives 2, then (2 <<
    // 6) | 5 = 0x85, a control character, so the reason is refused.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(trimmed[i + k]) & 0x3f);
    if (control_char(c)) return std::nullopt;
    i += len;
  }
  return std::string(trimmed);
}

}  // namespace qs::keystore
