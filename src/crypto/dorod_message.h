#pragma once
// Texts signed the way the program's own signed listings are: a
// "Dorod Signed Message:\n" digest signed with a key the program holds,
// written as the 64-byte compact signature in Base64 (no recovery byte).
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

// SHA-256 twice over 22, the prefix, the message length as a compact size
// and the message.
Hash256 dorod_message_digest(std::string_view message);
// 88 Base64 characters; deterministic (RFC 6979), low S.
std::string sign_dorod_message(const MapSigningKey& key, std::string_view message);

}  // namespace qs
