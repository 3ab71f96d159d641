#include "orders/intake_routes.h"

#include "orders/order_intake.h"
#include "orders/slots_route.h"
#include "runtime/runtime.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/routes.h"

namespace qs::orders {

ServerResponse order_route(const shop_server::ServerState& state, ServerRequest& request,
                           OrderBody body) {
  const IntakeAnswer answer = create_order(state, body, shop_server::request_client_address(request));
  ServerResponse out = shop_server::json_value_render(answer.body);
  out.status = answer.status;
  return out;
}

ServerResponse slots_route(const shop_server::ServerState& state, ServerRequest&, SlotsBody body) {
  return shop_server::json_value_render(rt_run_blocking([&] { return slots_query(state, body); }));
}

void register_intake_routes() {
  using shop_server::RouteGroup;
  namespace gate = shop_server::gate;
  shop_server::claim_routes({{"/api/order", gate::open, shop_server::AnswerWidth::free_json},
                             {"/api/slots", gate::open, shop_server::AnswerWidth::free_json}});
  // The intake and the slot query build their answers as JSON.
  shop_server::add_route(RouteGroup::main, "POST", "/api/order", gate::open, shop_server::answers<FreeJson>(),
                         shop_server::json_route<OrderBody>(order_route));
  shop_server::add_route(RouteGroup::main, "POST", "/api/slots", gate::open, shop_server::answers<FreeJson>(),
                         shop_server::json_route<SlotsBody>(slots_route));
}

}  // namespace qs::orders
