#pragma once
// Paying a shop from the node wallet: one transaction to the shop's
// address and, when the fee is collected, the developer-fee address.
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "shop/payment_rules.h"
#include "wallet/wallet_flow.h"

namespace qs::shop {

inline constexpr std::string_view kPayNothingText = "결제 금액이 0보다 커야 합니다.";
inline constexpr std::string_view kSameAddressText = "가게 주소와 개발비 주소가 같습니다.";
inline constexpr std::string_view kNoTxidText = "sendmany did not return a txid";

struct PayOrder {
  std::string shop_address;
  Amount total;
  double fee_rate = 0;
  std::string fee_address;
  std::optional<std::string> request_id;  // the payout id; none: a fresh one
};

struct PaidOrder {
  std::string txid;
  DevFeeSplit split;
};
const RecordForm<PaidOrder>& record_form(Tag<PaidOrder>);

// Checks the amounts, then in the wallet session unlocks a locked wallet
// for 30 seconds with the passphrase, sends once under the payout journal
// (kind "order"), and relocks what it unlocked; answers a PaidOrder through
// `done`, exactly once. A repeat of a recorded request id answers its txid.
void pay_order(PayOrder order, wallet::SharedPassphrase passphrase, wallet::Done done);

}  // namespace qs::shop
