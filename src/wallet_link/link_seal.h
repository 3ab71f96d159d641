#pragma once
// Link messages sealed for one receiver as NIP-59 gift wraps over NIP-44
// version 2: a kind-14 rumor carrying {"qswl1": type, "s": signed message},
// inside a kind-13 seal signed with the link key, inside a kind-1059 wrap
// signed with a one-time key; seal and wrap are back-dated by independent
// random offsets of up to two days. And the opening of a phone's wrap.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::wallet_link {

// The shared x of own secret and the peer's x-only key (even y), through
// HKDF-Extract with the salt "nip44-v2".
std::optional<Secret<32>> nip44_conversation_key(const SecretKey& own, std::string_view peer_xonly_hex);
// 1 to 65,535 bytes of plaintext; nothing otherwise.
std::optional<std::string> nip44_encrypt(std::string_view plaintext, const Secret<32>& conversation_key,
                                         FixedView<32> nonce);
// Nothing for any fault, without detail.
std::optional<std::string> nip44_decrypt(std::string_view payload, const Secret<32>& conversation_key);
// The padded length of a plaintext of `length` bytes (1..65,535).
std::size_t nip44_padded_length(std::size_t length);

std::string link_rumor_id(std::string_view pubkey, uint64_t created_at, const Json& tags, std::string_view content);

// An integer n with min <= n < 2^53.
bool is_safe_integer_at_least(const Json& value, int64_t min);

// The back-dating offset of seal and wrap: uniform in 0..172,799 seconds.
int64_t random_backdate_secs();

// The gift wrap for `receiver` (64 hex digits, copied unchanged into the
// "p" tags), ready for publishing.
Result<Json> seal_link_message(const SecretKey& link_key, std::string_view receiver, std::string_view type,
                               const Json& signed_message);

// A phone's message, opened.
struct OpenedLinkMessage {
  std::string sender;  // the seal's signer
  std::string type;    // "request", "accept", "result" or "revoke"
  Json signed_part;    // the envelope's "s"
};
// Opens one fetched event, or nothing. A wrap whose id and signature
// verify is entered in `wraps` (at now_ms) before it is opened, and one
// already there is not opened again; anything else leaves no trace, so a
// forged copy can neither take the place of the real wrap nor block its id.
std::optional<OpenedLinkMessage> open_link_wrap(const Json& event, const SecretKey& link_key, int64_t now_ms,
                                                std::map<std::string, int64_t>& wraps);

}  // namespace qs::wallet_link
