#pragma once
// The program's own run of the payment pass: while an order awaits its
// payment and the shop server runs, a timer tries the pass through its
// throttle, so a paid order is booked whatever screen the owner watches and
// with no customer page open.
#include <chrono>

#include "shop_server/server_state.h"

namespace qs::orders {

// Starts the timer for `state` unless it already runs for it in this run of
// the server; it ends by itself once no order awaits its payment, or with
// the server.
void keep_payment_pass(const shop_server::ServerState& state);

// How often the timer tries the pass (tests shorten it), and whether it runs.
void set_payment_pass_tick_for_tests(std::chrono::milliseconds tick);
bool payment_pass_timer_running_for_tests();

}  // namespace qs::orders
