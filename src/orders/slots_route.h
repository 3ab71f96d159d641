#pragma once
// POST /api/slots: how long the cart takes of the shop's time, and the free
// start times of the next seven days on the phone's calendar.
#include "base/json.h"
#include "orders/order_bodies.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// {"needed": false}, or {"needed": true, "minutes", "days"}. Reads
// "bookings.json": callers on the runtime run it on the blocking pool.
Json slots_query(const shop_server::ServerState& state, const SlotsBody& body);

}  // namespace qs::orders
