#pragma once
// What the till accepts of a phone's order lines, and what it holds for
// them before the order is answered: stock, the group-buy checks, the link
// to an offered waiting-list turn, the pending sale and a booking.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "shop_server/request_bodies.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// Whole quantities from 1 to 999 (a fraction rounds down, more than 999 is
// 999), lines that are not objects, that lose their quantity or that name
// nothing on the menu dropped; order and repeats kept. [] for a non-array.
Json normalise_order_items(const Json& items, const Json& menu);

// The amount charged in the menu's currency: always the menu's own total of
// the lines; what the phone sent is not used for pricing.
double reconcile_total(double sent_total, const Json& menu, const Json& lines);

// A copy of the shop profile's "menu" ([] when missing).
Json menu_copy(const shop_server::ServerState& state);

// Group-buy deadline, group-buy stock, the waiting-list link, the stock hold
// and the pending sale, in that order. A refusal text is answered 409.
// Reads and writes files: callers on the runtime run it on the blocking pool.
Status reserve_order(const shop_server::ServerState& state, const std::string& address, const Json& lines,
                     const std::optional<shop_server::WaitRef>& wait, const Json& quote,
                     const std::optional<std::string>& table, int64_t created);

// Holds the booked time from `at` while the order is unpaid (until `until`)
// when its lines take any of the shop's time; `at` is ignored otherwise.
// Writes "bookings.json": callers on the runtime run it on the blocking pool.
Status book_order(const shop_server::ServerState& state, const std::string& address, int64_t at, const Json& lines,
                  int64_t created, int64_t until);

}  // namespace qs::orders
