/*
 * Answers the phone wallet's GET reads of capabilities, coins, assets and address history, and
 * registers these and the transaction and send routes with the shop server. Each chain read here
 * follows one path: the query is decoded, its values are checked, the lookup from chain_reads runs
 * on the node call passed in, and chain_error_json turns its result into the reply. A request with
 * a bad query is refused before the node is asked anything. The answer functions keep no state
 * between requests, and register_companion_routes ties them to the live node.
 */
#include "phone_api/companion_routes.h"

#include "base/json.h"
#include "chain/tx_walk.h"
#include "phone_api/gate.h"
#include "phone_api/transaction_routes.h"
#include "shop_server/core_routes.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"

namespace qs::phone_api {

// Built from constants alone, so the page gets the same answer while the node is still catching
// up.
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

namespace {

// The shared path of the lookups that take one value and "seen". The value must be present and
// pass `check`; "seen" may be left out and then counts as 0, but a malformed one refuses the
// request.
template <class Check, class Lookup>
ServerResponse one_value_route(const ServerRequest& request, std::string_view name, Check check, Lookup lookup) {
  auto pairs = decode_query(request.query());
  if (!pairs) return bad_request_undecodable();
  const auto value = query_value(*pairs, name);
  const auto seen = seen_tip(*pairs);
  if (!value || !check(*value) || !seen) return companion_bad_request();
  return chain_error_json(lookup(*value, *seen));
}

}  // namespace

ServerResponse chain_coin_answer(const CompanionCall& node, const ServerRequest& request) {
  auto pairs = decode_query(request.query());
  if (!pairs) return bad_request_undecodable();
  auto txid = query_value(*pairs, "txid");
  auto vout_text = query_value(*pairs, "vout");
  // A missing vout and an unreadable one both end as nullopt here, so the single test below
  // refuses either.
  std::optional<uint32_t> vout = vout_text ? output_index(*vout_text) : std::nullopt;
  const auto seen = seen_tip(*pairs);
  const auto spender = query_value(*pairs, "spender");
  const auto address = query_value(*pairs, "address");
  // The height the page made its payment at: a spender is looked for from it.
  const auto since_text = query_value(*pairs, "since");
  // Absent means 0, a search of the whole history; nullopt is left only for a "since" that was
  // sent but does not parse.
  const std::optional<uint64_t> since = since_text ? tip_height_text(*since_text) : std::optional<uint64_t>(0);
  // "since" has no meaning without a spender search, so it is refused alone rather than ignored.
  if (!txid || !txid_text_ok(*txid) || !vout || !seen || (spender && *spender != "1") ||
      (address && !address_text_ok(*address)) || !since || (since_text && !spender))
    return companion_bad_request();
  // With spender=1&since=500 the search starts at height 500, with spender=1 alone at 0. Without
  // "spender" output_read gets nullopt and looks for no spender, so an output that is not there is
  // answered with plain null.
  return chain_error_json(
      output_read(node, *txid, *vout, *seen, spender ? std::optional<uint64_t>(*since) : std::nullopt, address));
}

ServerResponse chain_coins_answer(const CompanionCall& node, const ServerRequest& request) {
  return one_value_route(request, "address", address_text_ok,
                         [&](const std::string& a, uint64_t seen) { return address_coins(node, a, seen); });
}

// A name that passes the character check but that the node does not know is answered with null,
// not as a bad request.
ServerResponse chain_asset_answer(const CompanionCall& node, const ServerRequest& request) {
  return one_value_route(request, "name", chain::asset_name_chars_ok,
                         [&](const std::string& n, uint64_t seen) { return asset_facts(node, n, seen); });
}

ServerResponse chain_history_answer(const CompanionCall& node, const ServerRequest& request) {
  return one_value_route(request, "address", address_text_ok,
                         [&](const std::string& a, uint64_t seen) { return address_history(node, a, seen); });
}

void register_companion_routes() {
  // The node's own answers, passed on. Path by path: other topics answer
  // beside them under /api/chain.
  const shop_server::RouteGate open = shop_server::gate::open;
  const shop_server::AnswerWidth free = shop_server::AnswerWidth::free_json;
  // Each path claimed here is also given its handler below, with the same gate; keep the two lists
  // in step.
  shop_server::claim_routes({{"/api/capabilities", open, free},
                             {"/api/chain/transaction", open, free},
                             {"/api/chain/send", open, free},
                             {"/api/chain/coin", open, free},
                             {"/api/chain/coins", open, free},
                             {"/api/chain/asset", open, free},
                             {"/api/chain/history", open, free}});
  // Origin checks, slots and the time limit come from companion_cors, not from the handlers. It
  // runs them on a runtime worker with a copy of the request, so a handler may still be running
  // after its client was answered.
  shop_server::set_companion_cors(companion_cors);
  using shop_server::answers;
  // The companion's answers are the node's own, passed on.
  shop_server::add_route(shop_server::RouteGroup::companion, "GET", "/api/capabilities", shop_server::gate::open,
                         answers<FreeJson>(), capabilities_route);
  shop_server::add_route(shop_server::RouteGroup::companion, "GET", "/api/chain/transaction", shop_server::gate::open,
                         answers<FreeJson>(), [](const shop_server::ServerState&, ServerRequest& req) {
                           return chain_transaction_answer(companion_rpc(), req);
                         });
  shop_server::add_route(shop_server::RouteGroup::companion, "POST", "/api/chain/send", shop_server::gate::open,
                         answers<FreeJson>(), [](const shop_server::ServerState&, ServerRequest& req) {
                           return chain_send_answer(companion_rpc(), companion_broadcast(), req);
                         });
  shop_server::add_route(
      shop_server::RouteGroup::companion, "GET", "/api/chain/coin", shop_server::gate::open, answers<FreeJson>(),
      [](const shop_server::ServerState&, ServerRequest& req) { return chain_coin_answer(companion_node(), req); });
  using Answer = ServerResponse (*)(const CompanionCall&, const ServerRequest&);
  const std::pair<const char*, Answer> reads[] = {{"/api/chain/coins", chain_coins_answer},
                                                  {"/api/chain/asset", chain_asset_answer},
                                                  {"/api/chain/history", chain_history_answer}};
  // The handler outlives this function, so it captures a copy of the function pointer; a reference
  // into `reads` would dangle.
  for (const auto& [path, read] : reads)
    shop_server::add_route(
        shop_server::RouteGroup::companion, "GET", path, shop_server::gate::open, answers<FreeJson>(),
        [answer = read](const shop_server::ServerState&, ServerRequest& req) { return answer(companion_node(), req); });
}

}  // namespace qs::phone_api
