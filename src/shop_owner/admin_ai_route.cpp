/*
 * Answers the owner's assistant chat over one POST route. The handler passes a fixed row of gates,
 * each ending the request with its own reply: owner access, a free usage slot, the charge for one
 * use, then the provider's turn. Registration claims the path and binds the JSON body reader to
 * the handler.
 */
#include "shop_owner/admin_ai_route.h"

#include "ai/form_tasks.h"
#include "ai/questions.h"
#include "ai/usage_counters.h"
#include "base/json.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"

namespace qs::shop_owner {

namespace {

ServerResponse ai_failure(const Error& failure) {
  // Only the error's kind is translated, since it picks the status; the message reaches the phone
  // unchanged.
  return shop_server::error_reply(ai::ai_failure_kind(failure.kind), failure.message);
}

}  // namespace

ServerResponse admin_ai_route(const shop_server::ServerState& state, ServerRequest& request, AdminAiBody body) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  // The server's own counters win when set; otherwise the shared ones count this request.
  ai::AiUsageCounters& usage = state.ai_usage ? *state.ai_usage : ai::ai_usage_counters();
  auto slot = ai::ai_usage_begin(usage, ai::AiRole::owner);
  if (!slot) return ai_failure(slot.error());
  // One use per request, counted before the provider is asked, whatever it answers.
  if (auto counted = ai::ai_usage_charge(*slot); !counted) return ai_failure(counted.error());
  // The charge is already made here, so a provider failure still costs one use.
  auto answer =
      ai::owner_chat_turn(body.provider, ai::owner_message(body.message, body.pieces), body.state, body.history);
  if (!answer) return ai_failure(answer.error());
  return shop_server::json_reply(HttpStatus::ok, *answer);
}

void register_admin_ai_route() {
  shop_server::claim_routes({{"/api/admin/ai", shop_server::gate::sealed, shop_server::AnswerWidth::free_json}});
  // The provider's reply as the assistant gives it.
  shop_server::add_route(shop_server::RouteGroup::owner, "POST", "/api/admin/ai", shop_server::gate::sealed,
                         shop_server::answers<FreeJson>(), shop_server::json_route<AdminAiBody>(admin_ai_route));
}

}  // namespace qs::shop_owner
