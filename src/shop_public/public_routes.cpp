/*
 * Puts the shop server's open routes in its route table and holds two small handlers of its own,
 * for map links and problem reports. register_public_routes first claims each path with its gate
 * and answer width, then adds the routes with their method, answer type and handler; the other
 * handlers come from the neighbouring headers. A request then reaches its handler through the
 * table, and nothing is kept here between requests.
 */
#include "shop_public/public_routes.h"

#include "map/place.h"
#include "orders/order_intake.h"
#include "runtime/runtime.h"
#include "shop/shop_chain.h"
#include "shop_public/address_routes.h"
#include "shop_public/ask_route.h"
#include "shop_public/ipfs_pass.h"
#include "shop_public/public_answers.h"
#include "shop_public/shop_directory.h"
#include "shop_public/shop_routes.h"
#include "shop_server/ai_questions.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"
#include "update/problem_reports.h"

namespace qs::shop_public {

namespace {

// A place at 0,0 is no place: 400 with an empty list. Values are passed on
// unchecked; an absent or unreadable number counts as 0.
ServerResponse directions_route(const shop_server::ServerState&, ServerRequest& request) {
  auto query = decode_query(request.query());
  if (!query) return bad_request_undecodable();
  // Folds three cases into 0.0: name absent, text unreadable, and a real zero. The check below
  // therefore cannot tell them apart.
  auto number = [&](std::string_view name) {
    auto text = last_query_value(*query, name);
    return text ? map::read_place_number(*text).value_or(0.0) : 0.0;
  };
  const double lat = number("lat"), lon = number("lon");
  // Both must be zero to be refused: lat=37.5 without lon gives 37.5, 0 and still gets links,
  // while a query with neither gives 0, 0 and the 400. The empty array keeps the shape of a list
  // of links.
  if (lat == 0.0 && lon == 0.0) return shop_server::json_reply(HttpStatus::bad_request, Json::array());
  return shop_server::record_reply(HttpStatus::ok,
                                   map::directions_links(lat, lon, last_query_value(*query, "label").value_or("")));
}

// A phone's problem report, relayed to the product service or parked.
ServerResponse bug_report_route(const shop_server::ServerState&, ServerRequest& request) {
  // A body that cannot be read ends here with the reader's own refusal; body.value may be
  // dereferenced only after this check.
  auto body = shop_server::read_json_body<Json>(request);
  if (!body.ok()) return std::move(body.refusal);
  // The lambda borrows `body` by reference and moves the report out of it, so the body must not be
  // used afterwards. The relay's own status becomes the status of this answer.
  const update::RelayAnswer answer = rt_run_blocking([&] { return update::report_relay(std::move(*body.value)); });
  return shop_server::record_reply(answer.status, answer.body);
}

}  // namespace

void register_public_routes() {
  using shop_server::add_route;
  using shop_server::answers;
  using shop_server::RouteGroup;
  namespace gate = shop_server::gate;
  using shop_server::AnswerWidth;
  // The width here goes with the answer type of the route below: bytes with RawBytes, free_json
  // with FreeJson, records with the described types. "/ipfs" is claimed without the wildcard that
  // its route carries.
  shop_server::claim_routes({{"/api/shop", gate::open, AnswerWidth::records},
                             {"/api/ai-status", gate::open, AnswerWidth::records},
                             {"/api/ask", gate::open, AnswerWidth::records},
                             {"/api/shops", gate::open, AnswerWidth::free_json},
                             {"/api/chain/shops", gate::open, AnswerWidth::free_json},
                             {"/api/shop-history", gate::open, AnswerWidth::records},
                             {"/api/check-address", gate::open, AnswerWidth::records},
                             {"/api/qr", gate::open, AnswerWidth::bytes},
                             {"/ipfs", gate::open, AnswerWidth::bytes},
                             {"/api/directions", gate::open, AnswerWidth::records},
                             {"/api/bug-reports", gate::open, AnswerWidth::records}});
  // Kept, and rebuilt from kept values when they change: answered at once
  // once the node's readiness is kept.
  add_route(RouteGroup::main, "GET", "/api/shop", gate::open, answers<ShopAnswer>(), shop_route,
            orders::shop_ready_kept);
  add_route(RouteGroup::main, "GET", "/api/ai-status", gate::open, answers<AiStatusAnswer>(), ai_status_route);
  add_route(RouteGroup::main, "POST", "/api/ask", gate::open, answers<shop_server::QuestionAnswer>(), ask_route);
  // The shop directory as kept from the relays.
  add_route(RouteGroup::main, "GET", "/api/shops", gate::open, answers<FreeJson>(), shops_route);
  // A second path to the same handler, so both share one kept directory.
  add_route(RouteGroup::main, "GET", "/api/chain/shops", gate::open, answers<FreeJson>(), shops_route);
  add_route(RouteGroup::main, "GET", "/api/shop-history", gate::open, answers<shop::ShopHistory>(), shop_history_route);
  // The variant names both shapes this route may answer with, a checked address or an invalid one.
  add_route(RouteGroup::main, "GET", "/api/check-address", gate::open,
            answers<std::variant<AddressChecked, AddressInvalid>>(), check_address_route);
  add_route(RouteGroup::main, "GET", "/api/qr", gate::open, answers<RawBytes>(), qr_route);
  // The wildcard's name must stay "path": ipfs_pass_route looks the parameter up by that word and
  // would otherwise work on an empty path.
  add_route(RouteGroup::main, "GET", "/ipfs/{*path}", gate::open, answers<RawBytes>(), ipfs_pass_route);
  add_route(RouteGroup::main, "GET", "/api/directions", gate::open, answers<std::vector<map::DirectionLink>>(),
            directions_route);
  add_route(RouteGroup::main, "POST", "/api/bug-reports", gate::open, answers<update::RelayReply>(), bug_report_route);
}

}  // namespace qs::shop_public
