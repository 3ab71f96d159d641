#include "orders/orders_commands.h"

#include <algorithm>

#include "base/clock.h"
#include "commands/registry.h"
#include "ledger/ledger_summary.h"
#include "ledger/settle.h"
#include "orders/claims.h"
#include "orders/intake_routes.h"
#include "orders/order_progress.h"
#include "orders/order_state.h"
#include "orders/owed_books.h"
#include "orders/pass_timer.h"
#include "orders/progress_routes.h"
#include "runtime/runtime.h"
#include "shop_server/server_start.h"

namespace qs::orders {

namespace {

using shop_server::server_state;

void register_orders_commands(Registry& r) {
  using namespace cmd;
  // The claims file as read.
  r.add<FreeJson>("load_orders", at_once, [] { return load_orders(server_state()); });
  r.add<ClaimList>("pending_claims", at_once | waits_on_nothing, [] { return pending_claims(server_state()); });
  r.add<void>("publish_offer", at_once | waits_on_nothing, args(text("id"), value("offer")),
              [](std::string id, Json offer) { publish_offer(server_state(), id, std::move(offer)); });
  r.add<void>("withdraw_offer", at_once | waits_on_nothing, args(text("id")),
              [](std::string id) { withdraw_offer(server_state(), id); });
  r.add<void>("mark_sent", at_once, args(text_list("addresses")),
              [](std::vector<std::string> addresses) { mark_sent(server_state(), addresses); });
  // The desk's look drives the payment pass as a waiting customer's poll
  // does, so a paid order reaches it with no customer page open; beside the
  // answer, which never waits on the node, and seen by the next look.
  r.add<OrderStateList>("order_states", at_once | waits_on_nothing, [] {
    (void)rt_spawn_blocking([] { payment_pass(server_state()); });
    return order_states(server_state());
  });
  r.add<uint32_t>("set_order_state", at_once, args(text("address"), text("newState")),
                  [](std::string address, std::string state) { return set_order_state(server_state(), address, state); });
}

}  // namespace

// The till's orders and the customer routes: order intake, the payment
// pass, claims and offers, the waiting list and time slots.
Subsystem orders_subsystem() {
  return {.name = "orders",
          .register_commands = register_orders_commands,
          .add_routes =
              [] {
                register_intake_routes();
                register_progress_routes();
              },
          .install =
              [] {
                // The server's start restores the claims and the till.
                auto& slots = shop_server::server_start_slots();
                slots.load_orders = [](const shop_server::ServerState& state) { return load_orders(state); };
                slots.load_order_state = [](const shop_server::ServerState& state) {
                  load_order_state(state);
                  // Orders restored waiting are booked once paid with no page open.
                  keep_payment_pass(state);
                };
                // A paid order restores as verified once the ledger holds its sale.
                set_ledger_has_order(ledger::ledger_has_sale);
                // The owner's sweep puts the orders of the sales it booked
                // as paid, books what the till's orders owe the ledger, and
                // lets the customer read a paid order it booked.
                ledger::set_owed_sales_sweep([](const std::vector<ledger::SweptSale>& swept) {
                  return book_owed_for_sweep(server_state(), std::max<int64_t>(now_unix(), 0), swept);
                });
              },
          // A till save still owed is tried once more before the program ends.
          .exit = save_owed_order_state};
}

}  // namespace qs::orders
