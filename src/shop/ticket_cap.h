#pragma once
// The shop's daily ticket cap: after it the counter starts at 1 again.
#include <cstdint>

#include "base/json.h"

namespace qs::shop {

inline constexpr uint32_t kDefaultTicketCap = 9'999;

// "ticket_cap" of the profile when it is a whole number from 100 to
// 999,999, else 9,999.
uint32_t ticket_cap_of(const Json& profile);
// The same read from "shop.json" now.
uint32_t shop_ticket_cap();

}  // namespace qs::shop
