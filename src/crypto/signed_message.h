#pragma once
// The chain's signed-message hash (what `verifymessage` checks), and texts
// signed over it with a key the program holds, written as the 64-byte
// compact signature in Base64 (no recovery byte).
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/secure.h"

namespace qs {

// The key library's own words follow the prefix.
inline constexpr std::string_view kMapKeyInvalidText =
    "지도 서명 열쇠가 올바르지 않습니다: malformed or out-of-range secret key";

struct MapSigningKey {
  std::string pubkey_hex;  // 33 bytes compressed, lower-case hex
  std::string address;     // main-network address of the key (version 60)
  Secret<32> secret;
};

Result<MapSigningKey> map_signing_pubkey(FixedView<32> secret);

// SHA-256 twice over 22, "Raven Signed Message:\n", the message length as a
// compact size and the message.
Hash256 signed_message_digest(std::string_view message);
// The same layout under another prefix (of fewer than 253 bytes).
Hash256 prefixed_message_digest(std::string_view prefix, std::string_view message);
// 88 Base64 characters; deterministic (RFC 6979), low S.
std::string sign_message_compact(const MapSigningKey& key, std::string_view message);

}  // namespace qs
