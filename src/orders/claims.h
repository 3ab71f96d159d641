#pragma once
// Offer claims: the desk's list of claims still to deliver, and
// "orders.json", which keeps the claims across restarts.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "orders/order_book.h"
#include "shop_server/server_state.h"

namespace qs::orders {

using shop_server::ServerState;

// A claim still to deliver, with what its offer says.
struct ClaimRow {
  Json asset;  // the offer's, as published (null when it has none)
  Json qty;
  std::string address;
  std::string deliver_to;
  double daily_cap = 0;
  double rvn = 0;
};
const RecordForm<ClaimRow>& record_form(Tag<ClaimRow>);
struct ClaimList {
  std::vector<ClaimRow> claims;
};
const RecordForm<ClaimList>& record_form(Tag<ClaimList>);

// The row of a claim, or nothing when its offer is not published.
std::optional<ClaimRow> claim_row(const std::map<std::string, Json>& offers, const std::string& address,
                                  const Claim& claim);

// The claims not marked sent whose offer is published.
ClaimList pending_claims(const ServerState& state);

// Writes every claim to "orders.json"; a failure is logged.
void save_orders(const ServerState& state);

// Reads "orders.json" into the claims and answers {"orders": as read}.
// A file that exists but is not JSON is moved aside first.
Json load_orders(const ServerState& state);

}  // namespace qs::orders
