#include "shop_public/ask_route.h"

#include "shop_server/ai_questions.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/request_bodies.h"

namespace qs::shop_public {

ServerResponse ask_route(const shop_server::ServerState& state, ServerRequest& request) {
  auto body = shop_server::read_json_body<shop_server::AskBody>(request);
  if (!body.ok()) return std::move(body.refusal);
  return shop_server::answer_question(state, body.value->question, true, shop_server::request_client_address(request));
}

}  // namespace qs::shop_public
