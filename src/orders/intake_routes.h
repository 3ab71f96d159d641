#pragma once
// The customer routes that take an order or ask for booking times:
// POST /api/order and POST /api/slots, each behind the JSON body step.
#include "net/server_request.h"
#include "orders/order_bodies.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// The handlers once the body is decoded.
ServerResponse order_route(const shop_server::ServerState& state, ServerRequest& request, OrderBody body);
ServerResponse slots_route(const shop_server::ServerState& state, ServerRequest& request, SlotsBody body);

// Adds POST /api/order and POST /api/slots to the shop server.
void register_intake_routes();

}  // namespace qs::orders
