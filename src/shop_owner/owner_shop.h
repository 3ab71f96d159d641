#pragma once
// The owner's own routes for the shop: the profile the phones get with the
// AI provider, publishing a new profile from the phone, and the assets the
// node wallet holds. Staff and scanner phones are refused on all of them.
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "net/server_request.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/server_state.h"

namespace qs::shop_owner {

// GET /api/admin/shop, POST /api/admin/publish, GET /api/admin/assets.
// The shop profile copy the pages serve and the AI provider's name.
struct ShopadmView {
  Json shop;
  std::string ai;
};
const RecordForm<ShopadmView>& record_form(Tag<ShopadmView>);

// A publish saved.
struct ShopadmPublished {
  bool ok = true;
};
const RecordForm<ShopadmPublished>& record_form(Tag<ShopadmPublished>);

ServerResponse admin_shop_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse admin_publish_route(const shop_server::ServerState& state, ServerRequest& request, PublishBody body);
ServerResponse admin_assets_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_owner
