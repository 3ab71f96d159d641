/*
 * Binds the paths a customer's page calls after ordering to the functions that answer them.
 * Registration first claims the paths with their gate and answer width, then adds one handler per
 * method and path. A GET handler decodes the query into a map and a POST handler receives its body
 * already parsed into a record; both then compute the answer through rt_run_blocking. The handlers
 * keep no state of their own between requests.
 */
#include "orders/progress_routes.h"

#include <map>
#include <optional>
#include <string>

#include "orders/claim_routes.h"
#include "orders/order_bodies.h"
#include "orders/order_progress.h"
#include "orders/wait_routes.h"
#include "shop_server/json_body.h"
#include "shop_server/routes.h"

namespace qs::orders {

using shop_server::ServerState;

namespace {

// The query as a text map (a name given twice keeps its last value), or
// nothing when it does not decode.
std::optional<std::map<std::string, std::string>> progress_query_map(const ServerRequest& request) {
  auto pairs = decode_query(request.query());
  if (!pairs) return std::nullopt;
  std::map<std::string, std::string> out;
  // The pairs belong to this call, so each value can be moved out; the name is copied as the key.
  for (auto& [name, value] : *pairs) out[name] = std::move(value);
  return out;
}

// Keeps a missing name apart from one with an empty value: the first gives nothing, the second an
// empty text. Callers that don't need the difference add value_or("").
std::optional<std::string> progress_member(const std::map<std::string, std::string>& query, const char* name) {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// A GET route reading its query; the plain 400 when it does not decode.
template <class F>
shop_server::RouteHandler progress_query_route(F answer) {
  return [answer = std::move(answer)](const ServerState& state, ServerRequest& request) -> ServerResponse {
    auto query = progress_query_map(request);
    if (!query) return bad_request_undecodable();
    // Captures by reference are enough: the call hands back the answer's own result, so `state`
    // and `query` outlive the work.
    return rt_run_blocking([&] { return answer(state, *query); });
  };
}

// T comes first because it can't be deduced: a caller names the body type, as in
// progress_body_route<WaitAdd>(...), and F follows from the lambda.
template <class T, class F>
shop_server::RouteHandler progress_body_route(F answer) {
  return shop_server::json_route<T>([answer = std::move(answer)](const ServerState& state, ServerRequest&, T body) {
    return rt_run_blocking([&] { return answer(state, body); });
  });
}

}  // namespace

void register_progress_routes() {
  using shop_server::AnswerWidth;
  namespace gate = shop_server::gate;
  // Claims go by path, not by method: seven entries cover the eight routes below, since /api/wait
  // serves both GET and POST. The width goes with the answer type given to add_main: free_json
  // where that is FreeJson, records where it is a record type such as ClaimReply.
  shop_server::claim_routes({{"/api/order-state", gate::open, AnswerWidth::free_json},
                             {"/api/offer", gate::open, AnswerWidth::free_json},
                             {"/api/claim", gate::open, AnswerWidth::records},
                             {"/api/paid", gate::open, AnswerWidth::records},
                             {"/api/ship", gate::open, AnswerWidth::free_json},
                             {"/api/wait", gate::open, AnswerWidth::free_json},
                             {"/api/wait/cancel", gate::open, AnswerWidth::records}});
  using Query = std::map<std::string, std::string>;
  // Every route here is of the main group, open to every phone.
  using shop_server::answers;
  auto add_main = [](std::string_view method, std::string_view pattern, shop_server::RouteAnswer answer,
                     shop_server::RouteHandler handler) {
    shop_server::add_route(shop_server::RouteGroup::main, method, pattern, shop_server::gate::open, answer,
                           std::move(handler));
  };
  // The progress and the group buy's entries are the stored records as they
  // stand; the offer is the published one.
  add_main("GET", "/api/order-state", answers<FreeJson>(),
           progress_query_route([](const ServerState& state, const Query& q) {
             // The progress is a bare JSON value, so the reply is built here, with status ok
             // whatever it holds; the other answers build their own reply and choose its status.
             return json_reply(HttpStatus::ok, order_state_progress(state, progress_member(q, "a").value_or("")));
           }));
  // Passes the optional on as it is, so paid_answer can tell a missing "a" from an empty one.
  add_main("GET", "/api/paid", answers<ClaimPaidReply>(),
           progress_query_route(
               [](const ServerState& state, const Query& q) { return paid_answer(state, progress_member(q, "a")); }));
  add_main("GET", "/api/offer", answers<FreeJson>(), progress_query_route([](const ServerState& state, const Query& q) {
             return offer_answer(state, progress_member(q, "id").value_or(""));
           }));
  add_main("POST", "/api/claim", answers<ClaimReply>(),
           progress_body_route<ClaimBody>(
               [](const ServerState& state, const ClaimBody& body) { return claim_answer(state, body); }));
  add_main("GET", "/api/wait", answers<FreeJson>(), progress_query_route([](const ServerState&, const Query& q) {
             // A missing id stays absent and is later looked up as 0; a missing key becomes an
             // empty text.
             return wait_status_answer(progress_member(q, "id"), progress_member(q, "k").value_or(""));
           }));
  add_main("POST", "/api/wait", answers<FreeJson>(),
           progress_body_route<WaitAdd>(
               [](const ServerState& state, const WaitAdd& body) { return wait_join_answer(state, body); }));
  add_main("POST", "/api/wait/cancel", answers<WaitDone>(),
           progress_body_route<WaitCancel>(
               [](const ServerState&, const WaitCancel& body) { return wait_cancel_answer(body); }));
  add_main("GET", "/api/ship", answers<FreeJson>(), progress_query_route([](const ServerState&, const Query& q) {
             return ship_answer(progress_member(q, "a"));
           }));
}

}  // namespace qs::orders
