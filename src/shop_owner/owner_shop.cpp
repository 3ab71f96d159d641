#include "shop_owner/owner_shop.h"

#include <string>
#include <vector>

#include "base/record_describe.h"
#include "runtime/runtime.h"
#include "shop/shop_profile.h"
#include "shop_server/device_roles.h"
#include "shop_server/json_replies.h"
#include "wallet/wallet_queries.h"

namespace qs::shop_owner {

namespace {

using shop_server::ServerState;

struct ShopadmNotSaved {
  bool ok = false;
  std::string why;
};
BOOST_DESCRIBE_STRUCT(ShopadmNotSaved, (), (ok, why))
const RecordForm<ShopadmNotSaved>& record_form(Tag<ShopadmNotSaved>) {
  static const RecordForm<ShopadmNotSaved> form = described_form<ShopadmNotSaved>("ShopadmNotSaved");
  return form;
}

}  // namespace

ServerResponse admin_shop_route(const ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  ShopadmView view;
  view.shop = state.shop_profile->get();
  view.ai = state.ai_provider->get();
  return shop_server::record_reply(HttpStatus::ok, view);
}

ServerResponse admin_publish_route(const ServerState& state, ServerRequest& request, PublishBody body) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  // The file first: a profile the save refuses is never handed to the phones.
  Status saved = rt_run_blocking([&] { return shop::save_shop_json(body.shop); });
  if (!saved) return shop_server::record_reply(ErrorKind::Failed, ShopadmNotSaved{false, saved.message()});
  state.shop_profile->set(std::move(body.shop));
  if (body.ai_provider) state.ai_provider->set(std::move(*body.ai_provider));
  return shop_server::record_reply(HttpStatus::ok, ShopadmPublished{});
}

ServerResponse admin_assets_route(const ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  auto assets = rt_run_blocking([] { return wallet::list_my_assets(); });
  if (!assets) return shop_server::error_reply(ErrorKind::Upstream, assets.message());
  Json list = Json::array();
  for (const wallet::AssetEntry& e : *assets) list.push_back(wallet::asset_entry_json(e));
  Json out = Json::object();
  out["assets"] = std::move(list);
  return shop_server::json_value_render(out);
}

BOOST_DESCRIBE_STRUCT(ShopadmView, (), (shop, ai))
const RecordForm<ShopadmView>& record_form(Tag<ShopadmView>) {
  static const RecordForm<ShopadmView> form = described_form<ShopadmView>("ShopadmView");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopadmPublished, (), (ok))
const RecordForm<ShopadmPublished>& record_form(Tag<ShopadmPublished>) {
  static const RecordForm<ShopadmPublished> form = described_form<ShopadmPublished>("ShopadmPublished");
  return form;
}

}  // namespace qs::shop_owner
