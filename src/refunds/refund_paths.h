#pragma once
// The two ways one sale is refunded, the owner's refund of its order and a
// staff refund of its payment, seen from each other: while a refund of the
// sale is unsettled in either, the other refuses, and together they never
// refund more than the sale paid.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::refunds {

inline constexpr std::string_view kRefundsPastPaidText =
    "이 결제의 환불 합계가 결제 금액을 넘습니다. 이미 나간 환불을 확인해 주세요.";

// The owner's refunds of `order` on the payout journal: whether one of them
// has an unknown outcome, the satoshi of those made (but the one `besides`
// names) and how many were made.
struct OwnerRefunds {
  bool unsettled = false;
  std::uint64_t sats = 0;
  std::uint64_t made = 0;
};
OwnerRefunds owner_refunds_of(const std::string& order, std::string_view besides = {});

// An order's sale as the refund form and the booking see it: what the sale
// of the last 14 days paid (none without it), what went back of it by
// either way (the owner's refunds made, but the one `besides` names, and
// the staff's not cancelled), how many refunds the owner made (the place
// of the next one) and whether a refund of either way is unsettled.
struct OrderRefundFigures {
  std::optional<Amount> paid;
  Amount refunded;
  std::uint64_t made = 0;
  bool unsettled = false;
};
const RecordForm<OrderRefundFigures>& record_form(Tag<OrderRefundFigures>);
Result<OrderRefundFigures> order_refund_figures(const std::string& order, std::int64_t now,
                                                std::string_view besides = {});

// The owner's refund `id` of `amount` for `order` beside the staff refunds
// of the order's sale (the sales of the last 14 days): refused while a
// staff refund of it is unsettled (naming the staff refund's payout when
// its lane holds one, as a plain failure: the owner's refund screen settles
// only its own kind), and when the sale's refunds of both ways with this one would pass
// what it paid.
Status owner_refund_beside_staff(const std::string& order, const std::string& id, Amount amount, std::int64_t now);

}  // namespace qs::refunds
