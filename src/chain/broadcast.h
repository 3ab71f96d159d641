#pragma once
// Announcing a transaction that was signed elsewhere: to the program's own
// node first, and to the public explorer only when the node call fails.
#include <string>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::chain {

inline constexpr std::string_view kBroadcastByNodeNote = "이 가게 서버가 네트워크에 알렸습니다.";
inline constexpr std::string_view kBroadcastByPublicNote = "이 가게 서버가 답하지 않아 공개 조회처를 통해 알렸습니다.";

// The raw hex is sent exactly as given. {txid, note} from the node, or
// {txid, note, via_public: true} from the explorer; when both fail, the
// node's text, " / " and the explorer's.
Result<Json> wallet_send_signed(const std::string& hex);

}  // namespace qs::chain
