/*
 * Answers a shop question from the owner or staff. The body is read first, so a malformed one gets
 * the reader's refusal before access is judged; then the request's origin, its token and the
 * token's role are checked in turn.
 */
#include "shop_owner/owner_ask_route.h"

#include "ai/questions.h"
#include "base/json.h"
#include "shop_server/ai_questions.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/request_bodies.h"

namespace qs::shop_owner {

ServerResponse owner_ask_route(const shop_server::ServerState& state, ServerRequest& request) {
  auto body = shop_server::read_json_body<shop_server::AskBody>(request);
  if (!body.ok()) return std::move(body.refusal);
  // One 401 text serves all these refusals, so the reply does not tell which check failed.
  const auto refused = [] {
    return shop_server::json_reply(HttpStatus::unauthorized, Json{{"error", std::string(ai::kOwnerAskRefusedText)}});
  };
  if (shop_server::request_from_outside(state, request, "/api/owner-ask")) return refused();
  const auto role = shop_server::token_header_valid(state, request.headers);
  if (!role || !shop_server::device_role_allows_path(*role, "/api/owner-ask")) return refused();
  return shop_server::answer_question(state, body.value->question, false);
}

}  // namespace qs::shop_owner
