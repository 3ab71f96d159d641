#pragma once
// Order intake at the till: POST /api/order's body becomes an order with
// its own payment address, an RVN quote valid for 300 seconds and the
// developer-fee split, or a refusal {"error": ...} with its status. A
// refusal the customer's page words in its own language also carries
// "refusal": {kind, values} (orders/order_refusal.h): not ready while the
// node catches up, stock, a group buy closed, the minimum, a booked time.
//
// What an accepted order leaves behind, keyed by its address A:
//   order_progress[A]      {"waiting", created, ticket 0} (table trimmed to
//                          the newest 500 by `at`; the ticket comes with payment)
//   order_until[A]         the quote's `expires_at` (created + 300)
//   order_fee[A]           the developer-fee share in RVN (0 when none)
//   order_expect[A]        the RVN the shop receives (quote `rvn` less the fee)
//   order_table[A]         the table label, when one was given
//   recent_order_times     one more entry: the time the order passed the busy limit
//   recent_orders_by_client  the same time under the client's address, a tunnel
//                          client's network (kept a minute)
//   stock holds            shop::stock_hold_order under A
//   "pending.json"         ledger::record_pending_quote under A: the lines priced
//                          from the menu, the quote's figures, quoted_at = created,
//                          table (read back with ledger::pending_quotes_by_address)
//   "groupbuy.json"        links[A] = wait id, when the body named an offered turn
//   "bookings.json"        a "hold" for A until the quote's expiry, when the body
//                          has `at` and the lines take the shop's time
//   "order-state.json"     saved after the order is registered
// A refusal after registration (not ready, stock, minimum, booking, a save)
// gives back its till entries, stock hold, pending quote and booked time.
// An order whose booked time or "order-state.json" cannot be saved is
// refused with kOrderNotSavedText (503): no address is handed out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "net/http_status.h"
#include "orders/order_bodies.h"
#include "shop_server/server_state.h"

namespace qs::orders {

inline constexpr int64_t kBusyWindowSeconds = 60;
inline constexpr size_t kBusyWindowOrders = 20;
inline constexpr int64_t kBusyDaySeconds = 86'400;
inline constexpr size_t kBusyDayOrders = 2000;
// One client's share of the minute's orders: a client cannot spend the
// whole shop's allowance.
inline constexpr size_t kBusyWindowOrdersPerClient = 5;
// Of the shop's minute and day, what only a client's first order of the
// minute may take: clients already ordering cannot shut out one more.
inline constexpr size_t kBusyWindowNewClientReserve = 5;
inline constexpr size_t kBusyDayNewClientReserve = 200;
inline constexpr double kReadyProgress = 0.9999;
// The refusal (503) of an order or a claim whose record this computer
// cannot write now (a full disk, a read-only folder).
inline constexpr std::string_view kOrderNotSavedText =
    "가게 컴퓨터에 주문을 적어 둘 수 없어 지금은 주문을 받지 못합니다. 가게에 말씀해 주세요.";

struct IntakeAnswer {
  HttpStatus status = HttpStatus::ok;
  Json body;
};

// The whole intake. Blocks for the node, the price source and the files
// (file work goes to the blocking pool); never fails other than by answer.
// `client` is what the busy limit counts the order under (the address, or
// through the tunnel the forwarded client's network); empty: no client's share.
IntakeAnswer create_order(const shop_server::ServerState& state, const OrderBody& body,
                          std::string_view client = {});

struct ReadyCheck {
  bool ready = false;
  std::string message;  // empty when ready
  // How far the node has caught up (whole percent), while it is catching up.
  std::optional<std::int64_t> percent;
  bool operator==(const ReadyCheck&) const = default;
};
// Whether the node has caught up with the chain (progress 0.9999).
ReadyCheck shop_ready_check();
// The same as the public routes show it: the last value seen, never
// waiting; one a second old is asked of the node again beside the request,
// at most one call at a time. Only the first asks in the process, before
// any answer came, wait for the first (at most 2 s; the node counts as down
// past that). The value is shared, so a caller can tell a new one by its
// address.
std::shared_ptr<const ReadyCheck> shop_ready_recent();
// Whether shop_ready_recent answers without waiting: a value is kept.
bool shop_ready_kept();
// Asks the node now and keeps its answer (for tests that change it).
void refresh_shop_ready_for_tests();

}  // namespace qs::orders
