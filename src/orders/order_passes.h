#pragma once
// The passes of a paid till order: its tickets issued in the pass that sees
// the payment, the order made "ready" when every item became a ticket, and
// a failed issue owed with the order (owed_books.h), tried again at its next
// state poll among the other roads.
#include <string>

#include "base/json.h"
#include "shop/order_line.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// After the sale's books: issues the tickets of `lines` (the pending quote's)
// for the order at `address`; false when they could not be (logged).
bool issue_order_tickets(const shop_server::ServerState& state, const std::string& address,
                         const shop::OrderLines& lines, int64_t now);
// For the order-state poll: what the order's books owe is tried again first;
// then the order's tickets as shown to the customer, null when it has none.
Json order_passes(const shop_server::ServerState& state, const std::string& address, int64_t now);
// The refund `txid` gave the order's money back: the passes it issued are
// voided and none is issued for it later. Logs a book it could not change.
void void_order_passes(const std::string& address, const std::string& txid, int64_t now);

}  // namespace qs::orders
