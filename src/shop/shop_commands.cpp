/*
 * Connects the owner window's command names to the shop functions. shop_subsystem hands out
 * register_shop_commands, which adds one entry per command: its result type, how it runs, its
 * named arguments and a lambda that passes them on. The lambdas keep no state; what lasts lives
 * behind the functions they call. Opening a share page and paying an order are the two entries
 * that do more than forward their arguments.
 */
#include "shop/shop_commands.h"

#include "base/clock.h"
#include "commands/registry.h"
#include "shop/menu_rules.h"
#include "shop/order_hours.h"
#include "shop/order_payments.h"
#include "shop/pay_order.h"
#include "shop/payment_rules.h"
#include "shop/share_links.h"
#include "shop/shop_chain.h"
#include "shop/shop_kinds.h"
#include "shop/shop_names.h"
#include "shop/shop_profile.h"
#include "shop/shop_setup.h"
#include "shop/shop_theme.h"
#include "shop/stock_holds.h"
#include "wallet/wallet_flow.h"

namespace qs::shop {

namespace {

// The address is checked before the shell sees it, so a refused one never reaches the browser. The
// two failures carry different texts: one for an address outside the list, the other with the
// shell's own message appended.
Status open_share(Shell& app, const std::string& url) {
  if (!share_url_allowed(url)) return fail(std::string(kCannotOpenText));
  if (Status opened = app.open_external(url); !opened)
    return fail(std::string(kBrowserFailedPrefix) + opened.message());
  return {};
}

}  // namespace

// The quoted command and argument names are what callers use, so renaming one breaks them even
// though this code still compiles. Arguments are matched to the lambda's parameters by position:
// args(...) and the parameter list must change together. Commands that reach the node through
// shop_chain are registered as task, not at_once, because they wait for its answers.
void register_shop_commands(Registry& r) {
  using namespace cmd;
  // The profile file and its theme.
  r.add<FreeJson>("shop_load", at_once | while_locked,  // the profile file as stored
                  [] { return load_shop_json(); });
  // Takes the profile as free JSON, so the shape of the document is not checked at this level; a
  // failure to save comes back through the returned status.
  r.add<void>("shop_save", at_once, args(value("shop")), [](Json shop) { return save_shop_json(std::move(shop)); });
  r.add<ShopTheme>("theme_read", at_once, [] { return load_shop_theme(); });
  r.add<ShopTheme>("theme_save", at_once, args(text("accent"), text("tint")),
        [](std::string accent, std::string tint) { return theme_save(accent, tint); });
  r.add<std::vector<ShopKind>>("trade_list", at_once, [] { return shop_kind_presets(); });
  r.add<ShopKind>("trade_get", at_once, args(text("id")), [](std::string id) { return trade_get(id); });

  // Menu, stock and hours.
  r.add<MenuDocument>("build_menu", at_once, args(value("items"), text("currency")),
        [](Json items, std::string currency) { return build_menu(std::move(items), std::move(currency)); });
  r.add<std::vector<std::string>>("unsellable", at_once, args(value("menu")), [](Json menu) { return unsellable_names(menu); });
  // The caller supplies the time, here and in shop_open_now, so the result depends on the clock
  // passed in and not on one read here.
  r.add<StockLeft>("stock_left", at_once, args(value("menu"), i64("nowUnix")),
        [](Json menu, std::int64_t now) { return menu_stock_left(menu, now); });
  // Loads the profile on each call, so changed hours count from the next call on. The offset is in
  // minutes: UTC+9 is passed as 540.
  r.add<OpenStatus>("shop_open_now", at_once, args(i64("nowUnix"), i64("tzOffsetMin")),
        [](std::int64_t now, std::int64_t offset) { return order_hours(load_shop_json(), now, offset); });

  // The till's payments.
  r.add<CounterWait>("counter_confirmations", at_once, args(f64("krw"), boolean("online")),
        [](double krw, bool online) { return counter_confirmations(krw, online); });
  r.add<DevFeeSplit>("split_payment", at_once, args(amount("total"), f64("feeRate"), text("feeAddress")),
                     [](Amount total, double rate, std::string address) { return fee_split(total, rate, address); });
  // Along with shop_load, one of the two commands that also carry while_locked; the others here
  // are registered without it.
  r.add<FeeSettings>("fee_read", at_once | while_locked, [] { return fee_read(); });
  // The passphrase is wiped once decoded and once used.
  wallet::add_flow<PaidOrder>(
      r, "pay_order",
      args(text("shopAddress"), amount("total"), f64("feeRate"), text("feeAddress"), opt_text("passphrase"),
           opt_text("requestId")),
      [](wallet::Done done, std::string&& shop_address, Amount&& total, double&& fee_rate, std::string&& fee_address,
         std::optional<std::string>&& passphrase, std::optional<std::string>&& request_id) {
        // The braces fill the order by position, so the sequence shop address, total, rate, fee
        // address, request id has to match the struct. The passphrase travels apart from the
        // order, and the result comes back through done, not as a return value.
        pay_order({std::move(shop_address), total, fee_rate, std::move(fee_address), std::move(request_id)},
                  wallet::share_passphrase(std::move(passphrase)), std::move(done));
      });
  r.add<OrderPayments>("incoming_payments", task, args(text("address"), u32("minConf")),
        [](std::string address, std::uint32_t min_conf) { return order_payments(address, min_conf); });

  // The chain.
  r.add<std::string>("shop_asset_name", at_once, args(text("input")), [](std::string input) { return shop_asset_name(input); });
  r.add<bool>("shop_name_free", task, args(text("name")), [](std::string name) { return shop_name_free(name); });
  r.add<ShopList>("list_shops", task, args(i64("count"), i64("start")),
        [](std::int64_t count, std::int64_t start) { return list_shops(count, start); });
  r.add<ShopHistory>("shop_history", task, args(text("asset")), [](std::string asset) { return shop_history(asset); });
  // The command name differs from its function here, as it does for share_targets and public_base;
  // search by the quoted name when tracing a call from the window.
  r.add<ShopAssetFound>("shop_detect_asset", task, [] { return list_shop_assets(); });
  r.add<ShopSetupChecklist>("shop_setup", task, [] { return shop_setup(); });
  r.add<std::string>("broadcast_message", task, args(text("channel"), text("ipfsHash")),
        [](std::string channel, std::string ipfs_hash) { return broadcast_message(channel, ipfs_hash); });

  // Sharing the shop page.
  r.add<PublicBase>("public_base", at_once, args(text("localIp"), u16("port")),
        [](std::string ip, std::uint16_t port) { return public_base_info(ip, port); });
  r.add<ShareLinks>("share_targets", at_once, args(text("text"), text("url")),
        [](std::string text, std::string url) { return share_link_list(text, url); });
  // app() supplies the Shell that the lambda takes as its first parameter, so url is the only
  // argument the caller names.
  r.add<void>("open_share", at_once, args(app(), text("url")),
        [](Shell& app, std::string url) { return open_share(app, url); });
}

Subsystem shop_subsystem() { return {.name = "shop", .register_commands = register_shop_commands}; }

}  // namespace qs::shop
