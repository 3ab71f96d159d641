#pragma once
// POST /api/admin/ai: the owner's set-up chat from their phone. One owner
// use of the day per request; the provider named answers the chat task.
#include "net/server_request.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

// 200 with the task's JSON; 401 with the access refusal; else {error} under
// the AI status rule.
ServerResponse admin_ai_route(const shop_server::ServerState& state, ServerRequest& request, AdminAiBody body);

void register_admin_ai_route();

}  // namespace qs::shop_owner
