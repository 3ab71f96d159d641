/*
 * Connects the owner's group-buy functions to the command registry: groupbuy_subsystem hands over
 * the registration function, which binds command names and named arguments to short lambdas.
 */
#include "groupbuy/groupbuy_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "groupbuy/owner_commands.h"
#include "records/json_members.h"
#include "shop/shop_profile.h"

namespace qs::groupbuy {

namespace {

// Reads the shop file afresh on each call, so an overview follows the latest saved menu. A shop
// without a menu gives an empty array.
Json shop_menu() {
  const Json shop = shop::load_shop_json();
  const Json* menu = json_member(shop, "menu");
  return menu ? *menu : Json::array();
}

// Arguments reach a lambda by position, so the order inside args must match its parameters;
// swapping two texts such as carrier and number would still compile.
void register_groupbuy_commands(Registry& r) {
  using namespace cmd;
  r.add<GbOverview>("gb_overview", at_once, args(i64("todayYmd"), i64("nowUnix")),
        [](int64_t today, int64_t now) { return gb_overview(shop_menu(), today, now); });
  r.add<GbShipEntry>("gb_ship_set", at_once, args(text("order"), text("carrier"), text("number"), i64("nowUnix")),
        [](std::string order, std::string carrier, std::string number, int64_t now) {
          return gb_ship_set(order, carrier, number, now);
        });
  r.add<bool>("gb_refund_mark", at_once, args(text("order"), text("item")),
        [](std::string order, std::string item) { return gb_refund_mark(order, item); });
  r.add<void>("gb_wait_cancel", at_once, args(i64("id")), [](int64_t id) { return gb_wait_cancel(id); });
  r.add<GbWindow>("gb_window_set", at_once, args(i64("hours")), [](int64_t hours) { return gb_window_set(hours); });
}

}  // namespace

Subsystem groupbuy_subsystem() { return {.name = "groupbuy", .register_commands = register_groupbuy_commands}; }

}  // namespace qs::groupbuy
