#pragma once
// The owner's own routes for the shop: the profile the phones get with the
// AI provider, publishing a new profile from the phone, and the assets the
// node wallet holds. Staff and scanner phones are refused on all of them.
#include "net/server_request.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

// GET /api/admin/shop, POST /api/admin/publish, GET /api/admin/assets.
ServerResponse admin_shop_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse admin_publish_route(const shop_server::ServerState& state, ServerRequest& request, PublishBody body);
ServerResponse admin_assets_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_owner
