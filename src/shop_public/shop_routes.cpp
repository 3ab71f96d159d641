#include "shop_public/shop_routes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/overview_rows.h"
#include "orders/order_intake.h"
#include "records/json_members.h"
#include "shop/menu_rules.h"
#include "shop/order_hours.h"
#include "shop/rate_refusal.h"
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

namespace {

// A kept value read again (a missing file's, a readiness looked at anew)
// may come as a new one that holds the same.
template <class T>
bool same_value(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  return a == b || (a && b && *a == *b);
}

// What a shop answer is built from. The same sources give the same answer:
// the profile and the assistant by their versions, the readiness, the
// theme and the group-buy book by the kept values (each file looked at as
// its kept copy looks), the stock holds by their changes, and the clock
// (the hours and the holds go by it) by its second.
struct ShopAnswerSources {
  const void* profile = nullptr;
  uint64_t profile_version = 0;
  const void* ai = nullptr;
  uint64_t ai_version = 0;
  std::shared_ptr<const orders::ReadyCheck> ready;
  std::shared_ptr<const shop::ShopTheme> theme;
  std::shared_ptr<const Json> book;
  uint64_t holds = 0;
  std::vector<std::string> refused;
  int64_t now = 0;

  bool operator==(const ShopAnswerSources& o) const {
    return profile == o.profile && profile_version == o.profile_version && ai == o.ai && ai_version == o.ai_version &&
           holds == o.holds && now == o.now && refused == o.refused && same_value(ready, o.ready) &&
           same_value(theme, o.theme) && same_value(book, o.book);
  }
};

// The versions are read before the values they stand for: a change between
// the two makes the next request build again, never keep a stale answer.
ShopAnswerSources shop_answer_sources(const shop_server::ServerState& state) {
  ShopAnswerSources s;
  s.profile = state.shop_profile.get();
  s.profile_version = state.shop_profile->version();
  s.ai = state.ai_provider.get();
  s.ai_version = state.ai_provider->version();
  s.ready = orders::shop_ready_recent();
  s.theme = shop::load_shop_theme_kept();
  s.book = groupbuy::groupbuy_book_view();
  s.holds = shop::stock_hold_changes();
  // Read by the phones too, so a rate that is back is asked for while they look.
  s.refused = shop::rate_refused_currencies();
  s.now = std::max<int64_t>(now_unix(), 0);
  return s;
}

Json build_shop_answer(const shop_server::ServerState& state, const ShopAnswerSources& from) {
  Json profile = state.shop_profile->get();
  ShopAnswer answer;
  answer.ai = shop_ai_awake(state);

  const int64_t now = from.now;
  answer.open = shop::order_hours_status(profile, now, local_offset_minutes(now));
  if (const orders::ReadyCheck& ready = *from.ready; !ready.ready) {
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
  answer.theme = record_json(*from.theme);
  answer.left = record_json(shop::menu_stock_left(groupbuy::groupbuy_menu_with_left(*from.book, full_menu), now));
  if (!from.refused.empty()) answer.no_rate = from.refused;
  return record_json(std::move(answer));
}

// The last answer, kept with what it was built from. Its lock is held only
// for the pointer's copy (GCC's atomic shared_ptr hands its internal lock
// over with relaxed ordering, which ThreadSanitizer cannot follow).
struct KeptShopAnswer {
  ShopAnswerSources sources;
  ServerResponse reply;
};
struct KeptShopAnswerSlot {
  std::mutex mu;
  std::shared_ptr<const KeptShopAnswer> answer;
};

// Never destroyed: a lane may still answer a phone when the process ends.
KeptShopAnswerSlot& kept_shop_answer() {
  static NeverDestroyed<KeptShopAnswerSlot> kept;
  return *kept;
}

}  // namespace

ServerResponse shop_route(const shop_server::ServerState& state, ServerRequest&) {
  ShopAnswerSources sources = shop_answer_sources(state);
  KeptShopAnswerSlot& slot = kept_shop_answer();
  std::shared_ptr<const KeptShopAnswer> kept;
  {
    std::lock_guard lock(slot.mu);
    kept = slot.answer;
  }
  if (kept && kept->sources == sources) return kept->reply;
  auto made = std::make_shared<KeptShopAnswer>();
  made->reply = shop_server::json_reply(HttpStatus::ok, build_shop_answer(state, sources));
  made->sources = std::move(sources);
  std::shared_ptr<const KeptShopAnswer> fresh = made;
  {
    std::lock_guard lock(slot.mu);
    slot.answer.swap(fresh);
  }
  return made->reply;
}

ServerResponse ai_status_route(const shop_server::ServerState& state, ServerRequest&) {
  return shop_server::json_reply(HttpStatus::ok, record_json(AiStatusAnswer{shop_ai_awake(state)}));
}

const RecordForm<ShopAnswer>& record_form(Tag<ShopAnswer>) {
  static const RecordForm<ShopAnswer> form{"ShopAnswer",
                                           {{"shop", &ShopAnswer::shop},
                                            {"ai", &ShopAnswer::ai},
                                            {"theme", &ShopAnswer::theme},
                                            {"left", &ShopAnswer::left},
                                            {"open", &ShopAnswer::open},
                                            {"no_rate", &ShopAnswer::no_rate, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(AiStatusAnswer, (), (awake))
const RecordForm<AiStatusAnswer>& record_form(Tag<AiStatusAnswer>) {
  static const RecordForm<AiStatusAnswer> form = described_form<AiStatusAnswer>("AiStatusAnswer");
  return form;
}

}  // namespace qs::shop_public
