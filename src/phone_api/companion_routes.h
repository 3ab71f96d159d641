#pragma once
// The phone wallet's routes on the shop server, each behind the gate.
#include "base/json_fwd.h"
#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::phone_api {

// The fixed description of what this computer offers a phone wallet.
Json companion_capabilities();
ServerResponse capabilities_route(const shop_server::ServerState& state, ServerRequest& request);

// Fills the shop server's slots: the gate and the route handlers.
void register_companion_routes();

}  // namespace qs::phone_api
