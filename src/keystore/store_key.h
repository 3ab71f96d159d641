#pragma once
// The store key: the shop's key on m/44'/175'/7'/1'/0' of the recovery
// words, never stored, derived again for each use. The computers of one
// shop know each other's store by it, and the owner signs digests with it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/secure.h"

namespace qs::keystore {

inline constexpr std::string_view kStoreKeyPath = "m/44'/175'/7'/1'/0'";
inline constexpr std::string_view kStoreKeyFailedText = "가게 열쇠를 만들지 못했어요.";

// The key of the words and passphrase; nothing for fewer than 12 words or a
// failed derivation.
std::optional<SecretKey> derive_shop_key(std::string_view words, std::string_view passphrase);

// ECDSA of the digest itself (RFC 6979 nonce, low s), compact r||s as 128
// lower-case hex digits; kStoreKeyFailedText for an invalid secret.
Result<std::string> shop_key_sign(const SecretKey& key, FixedView<32> digest);

// The compressed public key as 66 lower-case hex digits; nothing for an
// invalid secret.
std::optional<std::string> sign_key_pubkey_hex(const SecretKey& key);

// SHA-256 of the 33 key bytes given as hex, as 64 lower-case hex digits;
// nothing when the text is not 66 hex digits.
std::optional<std::string> store_key_fingerprint(std::string_view pubkey_hex);

// Exactly 64 hex digits of either case, as 32 bytes.
std::optional<std::array<std::uint8_t, 32>> parse_sign_digest(std::string_view digest);

// The reason trimmed: 1 to 80 characters, no control characters.
std::optional<std::string> check_sign_reason(std::string_view reason);

}  // namespace qs::keystore
