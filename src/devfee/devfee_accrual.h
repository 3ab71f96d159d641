#pragma once
// Moving what is owed between payments: each completed sale adds its
// developer fee once (keyed, so a repeat adds nothing), each refund takes
// the fee share of the refunded amount back, and a paid order whose payment
// already sent the fee straight to the developer-fee address adds nothing.
// Node and price lookups happen before the ledger lock is taken.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::devfee {

inline constexpr std::string_view kAccrualNotSavedText = "개발비 적립 저장 실패 — 장부 확인 필요";
inline constexpr std::string_view kPriceMissingPrefix = "못 얻음: ";
inline constexpr std::size_t kHistoryLimit = 5000;

// The price of one RVN in US dollars: an answer carrying `rate` and
// `sources`, or a failure text. The price core lives above this module, so
// callers hand its lookup in.
using UsdPriceLookup = std::function<Result<Json>()>;

// Adds `fee` under `key` unless the history already holds that key. Never
// fails towards the caller: a ledger that cannot be read or saved is left
// as it is and the loss is written to standard error.
void devfee_accrue_sale(std::string_view key, Amount fee, const UsdPriceLookup& usd_price);

// Takes 1 % of the refunded amount back, at most what is owed; answers what
// was taken back (0 when nothing was, also when the save failed).
Amount devfee_accrue_refund(Amount refunded);

enum class FeeOutputCheck { paid, not_paid, undecided };

// Whether the payment already paid at least `fee` to the developer-fee
// address; undecided when the transaction could not be looked at.
FeeOutputCheck devfee_payment_vout(std::string_view txid, Amount fee);

// Some output pays at least `amount` (less one satoshi) to `address`.
bool vout_pays_address(const Json& outputs, Amount amount, std::string_view address);

// One order the payment pass found paid.
struct PaidOrderFee {
  std::string order_id;
  std::string txid;
  Amount fee;           // as recorded when the order was made
  Amount paid;          // what the payment brought
  Amount order_amount;  // what the order asked for
};

// The orders one after the other: a fee paid straight to the developer is
// not owed again; an unexamined payment owes it only when it covered the
// order and the fee together.
void order_devfee_run(const std::vector<PaidOrderFee>& items, const UsdPriceLookup& usd_price);

// The same on a task of its own; nobody waits for it.
void start_order_devfee_task(std::vector<PaidOrderFee> items, UsdPriceLookup usd_price);

}  // namespace qs::devfee
