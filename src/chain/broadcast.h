#pragma once
// Announcing a transaction that was signed elsewhere: to the program's own
// node first, and to the public explorer only when the node call fails.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::chain {

inline constexpr std::string_view kBroadcastByNodeNote = "이 가게 서버가 네트워크에 알렸습니다.";
inline constexpr std::string_view kBroadcastByPublicNote = "이 가게 서버가 답하지 않아 공개 조회처를 통해 알렸습니다.";

// Who announced it: `via_public` only when the explorer did.
struct Broadcast {
  std::string txid;
  std::string note;
  std::optional<bool> via_public;
};
const RecordForm<Broadcast>& record_form(Tag<Broadcast>);

// The raw hex is sent exactly as given; when both fail, the node's text,
// " / " and the explorer's.
Result<Broadcast> wallet_send_signed(const std::string& hex);

}  // namespace qs::chain
