#pragma once
// Where a till order stands, and the shop-wide payment pass that moves
// waiting orders on. The looks of the owner's boards and the program's own
// timer while an order waits (orders/pass_timer.h) run it, at most once
// every 4 seconds for the whole shop; a waiting customer's poll reads what
// it found.
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "ledger/settle.h"
#include "orders/order_book.h"
#include "runtime/runtime.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// A pass starts only when the last one is more than this many seconds old.
inline constexpr int64_t kPassGapSeconds = 3;
// A payment seen this long after the quote lapsed expires the order.
inline constexpr int64_t kLateGraceSeconds = 120;
// A payment this much below the expected amount still covers it.
inline constexpr Amount kPaidTolerance = Amount::from_sats(1);

// A copy of the order's progress, or nothing.
std::optional<OrderProgress> order_lookup(const shop_server::ServerState& state, const std::string& address);

enum class PassRun {
  throttled,    // another pass ran within the last 4 seconds
  idle,         // no order waits, is short or expired: the node was not asked
  check_failed, // the node could not list the wallet's payments
  ran,
};

// Judges the wallet's recent order payments against every waiting, short
// or expired order; a paid order gets its ticket, its sale, its booking
// marked, its stock taken and its group-buy lines. Ends with the order
// state saved.
PassRun payment_pass(const shop_server::ServerState& state);

// The sales the owner's sweep booked from their quotes: an order the till
// no longer holds (its record was lost) or holds as still awaiting its
// payment is paid, with its ticket; its books, stock and developer fee
// follow as after a pass.
void mark_swept_orders_paid(const shop_server::ServerState& state, const std::vector<ledger::SweptSale>& swept,
                            int64_t now);

// The poll of one order, answered from the book without waiting on the node
// (the pass timer judges a waiting order): {state, at, ticket, passes,
// booking, ship}, with "node_offline": true while the order awaits its
// payment and the pass's last check failed or found the node without peers,
// or a check has waited on the node too long; or {state: "unknown", ticket:
// 0} for an address no order has (or one not yet verified).
Json order_state_progress(const shop_server::ServerState& state, const std::string& address);

}  // namespace qs::orders
