#include "orders/intake_routes.h"

#include "orders/order_intake.h"
#include "orders/slots_route.h"
#include "runtime/runtime.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/routes.h"

namespace qs::orders {

ServerResponse order_route(const shop_server::ServerState& state, ServerRequest& request,
                           shop_server::OrderBody body) {
  const IntakeAnswer answer = create_order(state, body, shop_server::request_client_address(request));
  ServerResponse out = shop_server::json_value_render(answer.body);
  out.status = answer.status;
  return out;
}

ServerResponse slots_route(const shop_server::ServerState& state, ServerRequest&, shop_server::SlotsBody body) {
  return shop_server::json_value_render(rt_run_blocking([&] { return slots_query(state, body); }));
}

void register_intake_routes() {
  shop_server::register_route_handler("POST", "/api/order",
                                      shop_server::json_route<shop_server::OrderBody>(order_route));
  shop_server::register_route_handler("POST", "/api/slots",
                                      shop_server::json_route<shop_server::SlotsBody>(slots_route));
}

}  // namespace qs::orders
