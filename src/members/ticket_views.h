#pragma once
// What a ticket of the ticket book looks like at a given moment: the stored
// ticket with whether it is valid today (never once voided by a refund), why not, the days it has left and
// its visits of today. Tickets are held as the JSON values the book stores.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs::members {

inline constexpr std::string_view kTicketNotStarted = "아직 시작 안 한 표입니다";
inline constexpr std::string_view kTicketExpired = "기간이 지난 표입니다";
inline constexpr std::string_view kTicketVoided = "환불해서 쓸 수 없는 표입니다";

// A copy of the ticket with `valid`, `why`, `left_days` and `used_today`
// set for `now` (Unix seconds; days are UTC dates). Members it already has
// keep their place; new ones go at the end. A value that is not an object
// is given back unchanged. A ticket voided by a refund is never valid.
Json ticket_validity(const Json& ticket, int64_t now);

// The views of the tickets whose `order` is the text `order`, byte for
// byte, in book order.
std::vector<Json> collect_for_order(const std::vector<Json>& tickets, std::string_view order, int64_t now);

}  // namespace qs::members
