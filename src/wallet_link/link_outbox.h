#pragma once
// The desktop's replies to linked phones ("seen", "result", "revoke"): kept
// in the state until a relay took them; published one by one, sealed, and
// marked. And the record of a paid request with its signed result.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::wallet_link {

struct OutgoingLinkMessage {
  std::string receiver;  // the link's phone key
  std::string type;      // "seen", "result", "revoke"
  Json message;          // {"body", "sig"}
};

// Seals and publishes each in turn; one that cannot be sealed or that no
// relay took stays pending without failing the call. Then marks what went.
Status publish_link_messages(const std::filesystem::path& home, const SecretKey& link_key,
                             const std::vector<OutgoingLinkMessage>& messages);
// "seen" and "revoke" that went are removed; a "result" is kept with
// `result_published` set. Messages compare by value; an empty list touches
// nothing.
Status mark_link_messages_published(const std::filesystem::path& home,
                                    const std::vector<std::pair<std::string, Json>>& published);

struct RecordedResult {
  std::string phone_key;
  Json result;
};
// The request becomes "sent" with its txid, its signed result (kept when it
// already names that txid) and one spend entry (the first stays).
Result<RecordedResult> record_spend_result(const std::filesystem::path& home, const SecretKey& link_key,
                                           const std::string& id, const std::string& txid, int64_t now_ms);

struct WalletLinkState;
// The request `id` of `state` becomes "refused" for `reason`, with its
// signed result: answered with the link's phone key (empty when the link is
// gone) and that result. Nothing is saved.
Result<RecordedResult> refuse_request(WalletLinkState& state, const SecretKey& link_key, const std::string& id,
                                      std::string_view reason);

}  // namespace qs::wallet_link
