#pragma once
// POST /api/ask: a customer's question about the shop, answered through the
// owner's chosen AI provider.
#include "net/http_server.h"
#include "shop_server/server_state.h"

namespace qs::shop_public {

ServerResponse ask_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_public
