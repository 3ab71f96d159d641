#include "shop_public/shop_routes.h"

#include <algorithm>
#include <cstdint>

#include "base/clock.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "groupbuy/shop_hooks.h"
#include "orders/order_intake.h"
#include "records/json_members.h"
#include "shop/menu_rules.h"
#include "shop/order_hours.h"
#include "shop/shop_theme.h"
#include "shop/stock_holds.h"
#include "shop_public/public_answers.h"
#include "shop_server/json_replies.h"

namespace qs::shop_public {

namespace {

bool shop_ai_awake(const shop_server::ServerState& state) {
  return state.ai_provider->with([](const std::string& provider) { return !provider.empty(); });
}

}  // namespace

Json public_shop_answer(const shop_server::ServerState& state) {
  Json profile = state.shop_profile->get();
  ShopAnswer answer;
  answer.ai = shop_ai_awake(state);

  const int64_t now = std::max<int64_t>(now_unix(), 0);
  answer.open = shop::order_hours_status(profile, now, local_offset_minutes(now));
  if (orders::ReadyCheck ready = orders::shop_ready_recent(); !ready.ready) {
    // The hours' own code stays, so a page can still tell why it would be closed.
    answer.open["open"] = false;
    answer.open["say"] = ready.message;
    if (ready.percent) answer.open["catching_up"] = *ready.percent;
    // The hours' time is not what the sentence says now.
    for (const char* told : {"closes", "opens", "on"}) answer.open.erase(told);
  }

  // The profile is this answer's own copy: its menu moves out and the
  // sellable one takes its place, and the whole moves into the answer.
  Json full_menu = Json::array();
  if (profile.is_object())
    if (auto it = profile.find("menu"); it != profile.end()) {
      full_menu = std::move(*it);
      *it = shop::sellable_menu_items(full_menu);
    }
  answer.shop = std::move(profile);
  answer.theme = record_json(shop::load_shop_theme());
  answer.left =
      record_json(shop::menu_stock_left(groupbuy::groupbuy_stock_menu(full_menu), std::max<int64_t>(now_unix(), 0)));
  return record_json(std::move(answer));
}

ServerResponse shop_route(const shop_server::ServerState& state, ServerRequest&) {
  return shop_server::json_reply(HttpStatus::ok, public_shop_answer(state));
}

ServerResponse ai_status_route(const shop_server::ServerState& state, ServerRequest&) {
  return shop_server::json_reply(HttpStatus::ok, record_json(AiStatusAnswer{shop_ai_awake(state)}));
}

BOOST_DESCRIBE_STRUCT(ShopAnswer, (), (shop, ai, theme, left, open))
const RecordForm<ShopAnswer>& record_form(Tag<ShopAnswer>) {
  static const RecordForm<ShopAnswer> form = described_form<ShopAnswer>("ShopAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(AiStatusAnswer, (), (awake))
const RecordForm<AiStatusAnswer>& record_form(Tag<AiStatusAnswer>) {
  static const RecordForm<AiStatusAnswer> form = described_form<AiStatusAnswer>("AiStatusAnswer");
  return form;
}

}  // namespace qs::shop_public
