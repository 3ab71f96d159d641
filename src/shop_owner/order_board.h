#pragma once
// The kitchen board of the owner's and staff phones: the payments that
// reached the wallet for orders, every order the till holds with its price,
// and moving a paid order one step at a time through making, ready, done.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "net/server_request.h"
#include "orders/order_bodies.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

// "paid" 0, "making" 1, "ready" 2, "done" 3; any other text (other letter
// case included) is not a kitchen state.
std::optional<int> kitchen_step(std::string_view state);

// {"orders": [{address, state, at, ticket, unverified, table, items,
// amount, currency, ordered_at}], "left_out": n}: a kitchen-state order is
// priced by its sale in the ledger of the last 14 days, any other by its
// pending quote. Newest first (by `at`), within what a sealed answer may
// carry; "left_out", there only when some did not fit, counts the older ones.
// Fails when the ledger could not be read: the paid orders would show no sale.
Result<Json> board_states(const shop_server::ServerState& state, int64_t now);

// GET /api/admin/orders, GET /api/admin/states, POST /api/admin/state.
ServerResponse admin_orders_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse admin_states_route(const shop_server::ServerState& state, ServerRequest& request);
// The kitchen state's move done: the order's ticket.
struct BoardMoved {
  bool ok = true;
  uint32_t ticket = 0;
};
const RecordForm<BoardMoved>& record_form(Tag<BoardMoved>);

ServerResponse admin_set_state_route(const shop_server::ServerState& state, ServerRequest& request,
                                     orders::StateBody body);

}  // namespace qs::shop_owner
