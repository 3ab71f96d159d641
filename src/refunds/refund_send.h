#pragma once
// A refund: a fresh send from the node wallet to any valid address, on the
// payout journal. The staff refund also keeps its own reservations; the
// owner's refund of an order is paid once per order and amount.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "payout/payout_journal.h"
#include "sending/wallet_sends.h"
#include "wallet/wallet_flow.h"

namespace qs::refunds {

inline constexpr std::string_view kRefundAmountPositiveText = "환불 금액이 0보다 커야 합니다.";
inline constexpr std::string_view kRefundAddressInvalidText = "환불받을 주소가 올바르지 않습니다.";
inline constexpr std::string_view kRefundNoTxidText = "sendtoaddress did not return a txid";

// "지갑에 <balance> RVN 있습니다. <amount> RVN을 보낼 수 없습니다. ..."
std::string refund_balance_text(Amount balance, Amount amount);

// What a refund answers. `amount` is the amount sent to the node; `again`
// only on a repeat of an order's refund.
struct RefundReceipt {
  std::string txid;
  Amount amount;
  std::string to;
  Amount dev_fee_back;
  std::optional<bool> again;
};
const RecordForm<RefundReceipt>& record_form(Tag<RefundReceipt>);

struct RefundSendOutcome {
  Result<RefundReceipt> receipt = RefundReceipt{};  // or the failure text
  bool asked_send = false;        // "sendtoaddress" went out
  bool send_refused = false;      // and the node turned it down: nothing was sent
  // Certain that nothing left the wallet.
  bool not_sent() const { return !receipt.ok() && (!asked_send || send_refused); }
};
using RefundSendDone = std::function<void(RefundSendOutcome)>;

// The payout journal's kind of the staff refunds; each sale's refunds are
// a lane of their own (scope: the sale's payment txid).
inline constexpr std::string_view kStaffRefundKind = payout::kStaffRefundKind;

// Checks amount, address and balance on this thread, then sends inside the
// wallet session (unlocking a locked wallet for 30 s and relocking it),
// through the payout journal as `payout_id` of kind "staff-refund" in the
// lane `scope`: a lost answer keeps the lane until it is settled, and a
// repeat of the id answers the first txid. `done` is called exactly once,
// on this thread or a runtime worker.
void send_refund(std::string to, Amount amount, std::string reason, std::string payout_id, std::string scope,
                 wallet::SharedPassphrase passphrase, RefundSendDone done);

// The payout id of an owner's refund of `order`: "<order>-<satoshis>" for
// the first, "<order>-<satoshis>-<after>" for one asked after `after`
// refunds of the order were made.
std::string order_refund_id(const std::string& order, Amount amount, std::uint64_t after);

// The owner's refund of an order, of the amount as typed: the same checks
// and send (an amount the node refuses is refused where it would answer),
// paid at most once per order, amount and the refunds of the order made
// before it was asked (`after`, as the form saw them: payout journal kind
// "refund", id order_refund_id, body ["rvn", to, amount, comment]) however
// often it is asked, and refused while an earlier refund's outcome is
// unknown. A repeat answers the first receipt's txid with "again" true and
// nothing given back a second time. With `fee_from_amount` the node takes
// its fee out of the amount (sendtoaddress's subtractfeefromamount): the
// wallet gives the amount, the customer receives it less the fee.
struct OrderRefundAsk {
  std::string order;
  std::string to;
  sending::TypedAmount typed;
  std::string reason;
  bool fee_from_amount = false;
  std::uint64_t after = 0;
};
void send_order_refund(OrderRefundAsk ask, wallet::SharedPassphrase passphrase, wallet::Done done);

// Has every settle of a lost refund end with the records its answered call
// leaves: the owner's refund gives its developer-fee share back and is
// booked; a staff refund's reservation is completed and booked, or
// released when the refund is taken as never sent.
void install_refund_settle_hooks();

}  // namespace qs::refunds
