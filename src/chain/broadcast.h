#pragma once
// Announcing a transaction that was signed elsewhere: to the program's own
// node first, and to the public explorer only when the node call fails.
#include <cstdint>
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

inline constexpr std::string_view kAlreadyKnownText = "이미 네트워크에 알려진 거래입니다. 거래 ID로 확인하세요.";
inline constexpr std::string_view kSendUnconfirmedText =
    "전파 결과를 확인 못 했습니다. 다시 보내기 전에 거래 ID로 확인하세요.";
// What the owner or the phone is told of a failed sendrawtransaction, from
// the node's error code (when it sent one) and its message.
std::string known_tx_message(std::optional<int64_t> code, std::string_view message);

// The raw hex is sent exactly as given; when both fail, the node's text,
// " / " and the explorer's.
Result<Broadcast> wallet_send_signed(const std::string& hex);

}  // namespace qs::chain
