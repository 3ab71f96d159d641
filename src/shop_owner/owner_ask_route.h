#pragma once
// POST /api/owner-ask: the owner's or staff's question about their shop,
// from the shop network with their token.
#include "net/http_server.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

ServerResponse owner_ask_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_owner
