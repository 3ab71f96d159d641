#include "orders/intake_routes.h"

#include "orders/order_intake.h"
#include "orders/slots_route.h"
#include "runtime/runtime.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/routes.h"

namespace qs::orders {

namespace {

// Whom the busy limit counts the order under: a Wi-Fi address is a client
// of its own (the shop's customers share one network), a client of the
// tunnel is its network, as the relay counts it, so that one network's
// fresh addresses share one client's share.
std::string intake_client(const ServerRequest& request) {
  std::string client = shop_server::request_client_address(request);
  return shop_server::forwarded_client_address(request) ? client_network(client) : client;
}

}  // namespace

ServerResponse order_route(const shop_server::ServerState& state, ServerRequest& request,
                           OrderBody body) {
  const IntakeAnswer answer = create_order(state, body, intake_client(request));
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
