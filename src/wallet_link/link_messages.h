#pragma once
// The desktop's link key and the signed messages between it and a linked
// phone: {"body", "sig"}, a BIP-340 signature over SHA-256 of
// "quillstone-wallet-link-v1|<type>|<canonical body>". The type travels
// beside the message, so a signature of one type never passes as another.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::wallet_link {

// The offer a phone scans to link; in memory and in answers only.
struct Offer {
  int64_t v = 1;
  std::string chain;
  int64_t account = 0;
  std::string desktopKey;
  std::string name;
  std::string xpub;
  std::string firstAddress;
  std::string nonce;
  int64_t expires = 0;  // Unix ms
};
const RecordForm<Offer>& record_form(Tag<Offer>);

inline constexpr std::string_view kBadLinkKeyText = "연결 열쇠가 올바르지 않습니다.";

// The link key from the credential store, made and stored first when there
// is none. Callers hold the wallet-link lock, so only one is ever made.
Result<SecretKey> load_or_create_link_key();
Result<std::string> link_public_key_hex(const SecretKey& key);

std::optional<Hash256> link_message_digest(std::string_view type, const Json& body);

// {"body": body, "sig": 128 hex digits}; signed with zero auxiliary data.
Result<Json> sign_link_message(std::string_view type, const Json& body, const SecretKey& key);
bool verify_link_message(std::string_view type, const Json& message, std::string_view phone_key);
// A phone's revoke of `link_id`: v 1, the link id, 1 <= at <= 2^53 - 1.
bool check_phone_revoke(const Json& message, std::string_view phone_key, std::string_view link_id);

// Six digits both screens show while linking.
std::optional<std::string> link_confirm_code(const Offer& offer, std::string_view phone_key);
// The link id both sides compute: the "id" digest of desktop key, phone key
// and nonce, as hex.
std::optional<std::string> link_id_of(std::string_view desktop_key, std::string_view phone_key,
                                      std::string_view nonce);

std::string sha256_hex(std::string_view bytes);

// Exactly 64 lower-case hex digits.
bool lower_hex64(std::string_view text);

}  // namespace qs::wallet_link
