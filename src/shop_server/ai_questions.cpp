#include "shop_server/ai_questions.h"

#include "ai/questions.h"
#include "base/json.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "shop/menu_rules.h"
#include "shop_server/json_replies.h"

namespace qs::shop_server {

namespace {

// The profile with only the items a customer can order, as /api/shop
// gives the menu: an unpriced item is no answer to a customer.
Json customer_shop_view(Json shop) {
  if (!shop.is_object()) return shop;
  if (auto menu = shop.find("menu"); menu != shop.end()) *menu = shop::sellable_menu_items(*menu);
  return shop;
}

}  // namespace

ServerResponse answer_question(const ServerState& state, std::string_view question, bool customer,
                               std::string_view client) {
  const std::string provider = state.ai_provider->get();
  const Json shop = customer ? customer_shop_view(state.shop_profile->get()) : state.shop_profile->get();
  ai::AiUsageCounters& usage = state.ai_usage ? *state.ai_usage : ai::ai_usage_counters();
  const ai::QuestionReply reply = customer ? ai::customer_ask(usage, provider, shop, question, client)
                                           : ai::owner_ask(usage, provider, shop, question);
  if (reply.failed) return error_reply(*reply.failed, reply.error);
  return record_reply(HttpStatus::ok, QuestionAnswer{reply.answer, reply.left});
}

BOOST_DESCRIBE_STRUCT(QuestionAnswer, (), (answer, left))
const RecordForm<QuestionAnswer>& record_form(Tag<QuestionAnswer>) {
  static const RecordForm<QuestionAnswer> form = described_form<QuestionAnswer>("QuestionAnswer");
  return form;
}

}  // namespace qs::shop_server
