#include "phone_api/companion_routes.h"

#include "base/json.h"
#include "phone_api/gate.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"

namespace qs::phone_api {

Json companion_capabilities() {
  Json out = Json::object();
  out["version"] = 1u;
  out["chain"] = true;
  out["discovery"] = true;
  out["assets"] = true;
  out["network"] = true;
  out["auctions"] = false;
  return out;
}

ServerResponse capabilities_route(const shop_server::ServerState&, ServerRequest&) {
  return shop_server::json_value_render(companion_capabilities());
}

void register_companion_routes() {
  shop_server::set_companion_cors(companion_cors);
  shop_server::register_route_handler("GET", "/api/capabilities", capabilities_route);
}

}  // namespace qs::phone_api
