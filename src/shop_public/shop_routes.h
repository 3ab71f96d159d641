#pragma once
// The shop as a customer's phone first reads it (GET /api/shop) and whether
// the shop's assistant answers customers (GET /api/ai-status).

#include "base/json.h"
#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_public {

// {shop, ai, theme, left, open}.
Json public_shop_answer(const shop_server::ServerState& state);

ServerResponse shop_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse ai_status_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_public
