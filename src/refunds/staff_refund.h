#pragma once
// A staff member's refund: only a sale of the last 14 UTC days, only to the
// address that paid it, within the staff limits, and written down in the
// reservation journal before anything is sent, so that one request never
// sends twice. One process-wide lock puts every staff refund and limits
// reply one after another.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "refunds/refund_send.h"
#include "refunds/staff_refund_records.h"
#include "runtime/turn_lock.h"
#include "wallet/wallet_flow.h"

namespace qs::refunds {

inline constexpr std::string_view kNoSaleText =
    "이 주문의 결제 기록이 없습니다. 주문의 결제 주소를 넣거나 사장님께 부탁하세요.";
inline constexpr std::string_view kStaffRequestCheckText =
    "금액·주소·요청 번호를 확인해 주세요. 직원 한도를 넘는 환불은 사장님께 부탁하세요.";
inline constexpr std::string_view kSaleTxidText = "원 결제 거래를 확인하지 못했습니다.";
inline constexpr std::string_view kSaleAmountText = "원 결제 금액이 없습니다.";
inline constexpr std::string_view kSaleKindText =
    "확인된 같은 통화의 원 결제만 직원이 환불할 수 있습니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kPriceUnusableText = "시세를 읽지 못해 환불을 멈췄습니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kEarlierRefundOpenText =
    "이 결제의 이전 환불 결과를 아직 모릅니다. 사장님이 거래를 확인하기 전에는 다시 보내지 마세요.";
inline constexpr std::string_view kDayLimitText = "오늘 직원 환불 한도를 넘습니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kRefundSumText = "환불 금액 합계를 확인하지 못했습니다.";
inline constexpr std::string_view kSaleRestText = "원 결제의 남은 환불 금액을 넘습니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kSendUnknownText =
    "이 환불의 전송 결과를 확인하지 못했습니다. 예약 한도는 유지됩니다. 사장님이 거래를 확인하기 전에는 다시 보내지 "
    "마세요.";
inline constexpr std::string_view kRefundTxidUnknownText = "환불 거래 번호를 확인하지 못했습니다. 다시 보내지 마세요.";
inline constexpr std::string_view kCompleteSaveText =
    "환불 전송 뒤 기록 저장을 확인하지 못했습니다. 예약 기록은 유지됩니다. 다시 보내지 마세요.";
// The one text for a refund that was sent but could not be booked.
inline constexpr std::string_view kRefundLedgerFailureText =
    "환불은 전송되었지만 매출장부 저장을 확인하지 못했습니다. 사장님이 환불 예약 기록과 거래를 확인해 주세요. 다시 "
    "보내지 마세요.";

// Success passes unchanged; any failure becomes kRefundLedgerFailureText.
Status refund_ledger_failure(Status booked);

// --- the lock ---

// Holds the staff refund lock until it goes (or is released).
using StaffRefundHold = TurnHold;
// Runs `step` holding the lock: at once on this thread when it is free,
// else on a runtime worker when its turn comes. Never waits on this thread.
void with_staff_refund_lock(std::function<void(StaffRefundHold)> step);
bool staff_refund_lock_free_for_tests();

// --- the refund ---

struct StaffRefundRequest {
  std::string to;
  double krw = 0;  // in the shop's currency, whatever it is
  std::string reason;
  std::int64_t now = 0;
  std::string order_address;
  std::string request_id;
};

struct StaffRefundFailure {
  std::string message;
  // Only when certainly nothing was sent.
  struct NotSent {
    std::string request_id;
    RefundIntent request;
  };
  std::optional<NotSent> not_sent;
  // Refused while an earlier refund of the sale has an unknown outcome.
  bool unconfirmed_payout = false;
  // This refund's own send may have gone: its outcome is not known.
  bool outcome_unknown = false;
};

// A staff refund's success: the send's receipt, the amount in the shop's
// currency and in RVN, and what is left of the day's limit.
struct StaffRefundReply {
  RefundReceipt result;
  double amount = 0;
  std::string currency;
  double rate = 0;
  std::string symbol;
  Amount rvn;
  double left = 0;
  double krw = 0;
  double left_krw = 0;
  bool notify_owner = true;
};
const RecordForm<StaffRefundReply>& record_form(Tag<StaffRefundReply>);

struct StaffRefundOutcome {
  std::optional<Json> success;
  StaffRefundFailure failure;  // when no success
};
using StaffRefundDone = std::function<void(StaffRefundOutcome)>;

// Answers `done` once, after the lock was released.
void run_staff_refund(StaffRefundRequest request, wallet::SharedPassphrase passphrase, StaffRefundDone done);

// A staff refund's lost payout, settled from any path: found, its
// reservation is completed with the txid and the refund booked, as the
// answered send does; taken as never sent, the reservation is cancelled, so
// that it no longer counts against the day's limit or the sale.
void install_staff_refund_settle_hooks();

// The 400 body: {error, refund_outcome "unresolved"} or {error,
// refund_outcome "not_sent", request_id, request}, with unconfirmed_payout
// true last when an earlier refund's unknown outcome refused it.
Json staff_refund_failure_body(const StaffRefundFailure& failure);

// --- the limits ---

struct StaffRefundLimits {
  double once = 0;
  double day = 0;
  double used = 0;
  double left = 0;
  std::string currency;
  double once_krw = 0;
  double day_krw = 0;
  double used_krw = 0;
  double left_krw = 0;
};
const RecordForm<StaffRefundLimits>& record_form(Tag<StaffRefundLimits>);
// The journal is unusable: nothing may be refunded.
struct StaffRefundLimitsUnusable {
  std::string error;
  std::int64_t once = 0;
  std::int64_t day = 0;
  std::int64_t left = 0;
  std::string currency;
};
const RecordForm<StaffRefundLimitsUnusable>& record_form(Tag<StaffRefundLimitsUnusable>);
struct StaffRefundLimitsStopped {
  std::string error;
};
const RecordForm<StaffRefundLimitsStopped>& record_form(Tag<StaffRefundLimitsStopped>);
using StaffRefundLimitsReply = std::variant<StaffRefundLimits, StaffRefundLimitsUnusable, StaffRefundLimitsStopped>;

// The limits, or the unusable form when the journal cannot be read. Asks
// the rate, then takes the lock for the journal; answers `done` once it is
// released.
void staff_refund_limits(std::int64_t now, std::function<void(StaffRefundLimitsReply)> done);

}  // namespace qs::refunds
