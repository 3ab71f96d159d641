#pragma once
// Opening sealed phone requests and sealing their answers.
//
// A phone holding a role token sends its request encrypted to the shop seal
// key: an X25519 agreement with its one-time key `eph`, a key derived from
// the shared secret and the token (HKDF-SHA-256, salt SHA-256(token)), and
// XChaCha20-Poly1305 with associated data binding both public keys. The
// answer goes back under the same key, bound to `eph` and the request nonce.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "crypto/secure.h"

namespace qs::shop_server {

inline constexpr std::string_view kSealKeyInfo = "qs-shop-seal-v1";
inline constexpr std::string_view kSealRequestLabel = "qs-shop-seal-v1/req";
inline constexpr std::string_view kSealReplyLabel = "qs-shop-seal-v1/res";

// A role and its token, tried in the given order; an empty token is skipped.
struct SealCandidate {
  std::string role;
  std::string token;
};

// What sealing the answer needs.
struct SealKeyMaterial {
  SecretKey key;
  std::array<uint8_t, 32> eph{};           // the phone's one-time public key
  std::array<uint8_t, 24> request_nonce{};  // `n` of the request
};

struct OpenedSealedRequest {
  std::string role;
  std::string token;
  std::string method;  // "GET" or "POST"
  std::string path;    // as written; the seal check judges it
  std::string nonce;   // 32 lower-case hex digits
  Json body;           // null for GET, an object for POST
  // The body's text member for member as sealed (a repeated key kept), so
  // the route reads it as it reads an unsealed request's body.
  std::string body_text;
  int64_t ts = 0;
  SealKeyMaterial keys;
};

enum class SealOpenFailureKind { Malformed, NoMatchingToken, BadInner };

struct SealOpenFailure {
  SealOpenFailureKind kind = SealOpenFailureKind::Malformed;
  // Held for BadInner only, so its refusal can still go back sealed.
  std::optional<SealKeyMaterial> keys;
};

using SealOpenResult = std::variant<OpenedSealedRequest, SealOpenFailure>;

// HKDF-SHA-256 of the shared secret, salted with SHA-256 of the token.
SecretKey seal_key_for_token(FixedView<32> shared, std::string_view token);

// Opens the envelope {"v","eph","n","ct"} with the desk's seal secret. Every
// candidate with a token is tried; the first that opens wins.
SealOpenResult open_sealed_request(FixedView<32> secret, const std::vector<SealCandidate>& candidates,
                                   const Json& envelope);

// The answer envelope {"v","n","ct"} around {"v","status"[,"body"]}. The
// reply nonce is never the request's own.
Json seal_reply(const SealKeyMaterial& keys, uint16_t status, const std::optional<Json>& body);

}  // namespace qs::shop_server
