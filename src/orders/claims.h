#pragma once
// Offer claims: the desk's list of claims still to deliver, and
// "orders.json", which keeps the claims across restarts.
#include <optional>
#include <string>

#include "base/json_fwd.h"
#include "orders/order_book.h"
#include "shop_server/server_state.h"

namespace qs::orders {

using shop_server::ServerState;

// {"asset", "qty", "address", "deliver_to", "daily_cap", "rvn"}, or nothing
// when the offer is not published.
std::optional<Json> claim_row(const std::map<std::string, Json>& offers, const std::string& address,
                              const Claim& claim);

// {"claims": [...]}: the claims not marked sent whose offer is published.
Json pending_claims(const ServerState& state);

// Writes every claim to "orders.json"; a failure is logged.
void save_orders(const ServerState& state);

// Reads "orders.json" into the claims and answers {"orders": as read}.
// A file that exists but is not JSON is moved aside first.
Json load_orders(const ServerState& state);

}  // namespace qs::orders
