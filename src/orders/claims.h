#pragma once
// Offer claims: the offers the desk publishes, its list of claims still to
// deliver and those it paid out, and "orders.json", which keeps the claims
// across restarts.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts.h"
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
  Amount rvn;
};
const RecordForm<ClaimRow>& record_form(Tag<ClaimRow>);
struct ClaimList {
  std::vector<ClaimRow> claims;
};
const RecordForm<ClaimList>& record_form(Tag<ClaimList>);

void publish_offer(const ServerState& state, const std::string& id, Json offer);
void withdraw_offer(const ServerState& state, const std::string& id);
// The offer as published, or nothing when there is none under `id`.
std::optional<Json> published_offer(const ServerState& state, const std::string& id);

// Marks claims as paid out; each address also goes to the sales' filled
// addresses, so that the automatic delivery does not send it again.
void mark_sent(const ServerState& state, const std::vector<std::string>& addresses);

// The claims not marked sent whose offer is published.
ClaimList pending_claims(const ServerState& state);

// Writes every claim to "orders.json"; a failure is logged and the save is
// tried again until one lands. While the file could not be read, no save
// replaces it: the save waits for that reading. Answers whether this save
// landed now.
bool save_orders(const ServerState& state);

// Reads "orders.json" into the claims and answers {"orders": as read}.
// A file that exists but is not JSON is moved aside first; one that cannot
// be read answers no claims and is read again, later and later, until it
// can (logged with the system's reason).
Json load_orders(const ServerState& state);
// Forgets an owed save or reading and sets the first retry's wait (tests).
void reset_claim_saves_for_tests(std::chrono::milliseconds first_retry);

}  // namespace qs::orders
