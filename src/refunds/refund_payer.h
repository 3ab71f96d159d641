#pragma once
// Who paid a receiving address of ours: the address spent by the first
// input of the payment, from the node first (its indexes or, without them,
// its wallet's own copy of the payment, and the input's own script where
// the node no longer holds the transaction it spent) and the public
// explorer when the node cannot tell. Changes nothing.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::refunds {

inline constexpr std::string_view kPayerSourceNode = "이 가게 서버";
inline constexpr std::string_view kPayerSourceExplorer = "공개 조회처";
inline constexpr std::string_view kPayerSourceNone = "찾지 못함";
inline constexpr std::string_view kPaymentTxidFormatText = "거래 번호 형식이 올바르지 않습니다.";

struct RefundPayer {
  std::optional<std::string> address;  // null when not found
  std::string source;
};
const RecordForm<RefundPayer>& record_form(Tag<RefundPayer>);

Result<RefundPayer> refund_payer(std::string_view address);

}  // namespace qs::refunds
