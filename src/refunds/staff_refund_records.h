#pragma once
// Written and read forms of the staff refund journal, and the facts of a
// refused staff refund handed back in the refusal answer.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "refunds/refund_reservations.h"

namespace qs::refunds {

inline std::string refund_amount_unknown_error() { return "원 결제 금액을 확인하지 못했습니다. 사장님께 부탁하세요."; }

// Compact, every member in order, absent or non-finite values as null.
void write_reservation(const Reservation& r, std::string& out);
// {"reservations":[...]}
void write_refund_journal(const RefundJournal& journal, std::string& out);
Result<RefundJournal> read_refund_journal(std::string_view text);

// Only ever written, as the member `request` of a refusal answer.
struct RefundIntent {
  std::string order_address;
  std::string to;
  double amount = 0;
  std::optional<std::string> reason;
};
Json refund_intent_to_json(const RefundIntent& intent);

}  // namespace qs::refunds

namespace qs::refunds {

// Reservations of the payment that are not exactly "cancelled".
std::vector<const Reservation*> open_refunds_for(const std::vector<Reservation>& reservations,
                                                 std::string_view payment_txid);

}  // namespace qs::refunds
