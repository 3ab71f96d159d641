#include "shop_server/ai_questions.h"

#include "ai/questions.h"
#include "base/json.h"
#include "shop_server/json_replies.h"

namespace qs::shop_server {

ServerResponse answer_question(const ServerState& state, std::string_view question, bool customer) {
  const std::string provider = state.ai_provider->get();
  const Json shop = state.shop_profile->get();
  ai::AiUsageCounters& usage = state.ai_usage ? *state.ai_usage : ai::ai_usage_counters();
  const ai::QuestionReply reply = customer ? ai::customer_ask(usage, provider, shop, question)
                                           : ai::owner_ask(usage, provider, shop, question);
  if (reply.status != 200) return json_reply(reply.status, Json{{"error", reply.error}});
  return json_reply(200, Json{{"answer", reply.answer}, {"left", reply.left}});
}

}  // namespace qs::shop_server
