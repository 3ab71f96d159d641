#include "phone_api/companion_routes.h"

#include "base/json.h"
#include "phone_api/gate.h"
#include "shop_server/core_routes.h"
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

ServerResponse chain_coin_answer(const CompanionCall& node, const ServerRequest& request) {
  auto pairs = decode_query(request.query());
  if (!pairs) return bad_request_undecodable();
  auto txid = query_value(*pairs, "txid");
  auto vout_text = query_value(*pairs, "vout");
  std::optional<uint32_t> vout = vout_text ? output_index(*vout_text) : std::nullopt;
  if (!txid || !txid_text_ok(*txid) || !vout) return companion_bad_request();
  auto hash = mainnet_chain_check(node);
  if (!hash) return shop_server::companion_error_json(hash.failure());
  return shop_server::companion_error_json(previous_output_proof(node, *txid, *vout));
}

ServerResponse chain_coins_answer(const CompanionCall& node, const ServerRequest& request) {
  auto pairs = decode_query(request.query());
  if (!pairs) return bad_request_undecodable();
  auto address = query_value(*pairs, "address");
  if (!address || !address_text_ok(*address)) return companion_bad_request();
  return shop_server::companion_error_json(address_coins(node, *address));
}

void register_companion_routes() {
  shop_server::set_companion_cors(companion_cors);
  shop_server::register_route_handler("GET", "/api/capabilities", capabilities_route);
  shop_server::register_route_handler("GET", "/api/chain/coin", [](const shop_server::ServerState&, ServerRequest& req) {
    return chain_coin_answer(companion_node(), req);
  });
  shop_server::register_route_handler("GET", "/api/chain/coins", [](const shop_server::ServerState&, ServerRequest& req) {
    return chain_coins_answer(companion_node(), req);
  });
}

}  // namespace qs::phone_api
