/*
 * Ties the names of the sales commands to the functions behind them and hands the program one
 * subsystem record with its register, install and exit steps. Commands come in two shapes. Those
 * added with `r.add` return their result from the lambda, while those added with
 * `wallet::add_flow` get a `done` callback that is moved on to the sales function, which answers
 * through it later. Passphrases typed by the caller are moved into a shared holder before they go
 * further.
 */
#include "sales/sales_commands.h"

#include "base/log.h"
#include "commands/registry.h"
#include "devfee/devfee_payment.h"
#include "sales/auto_controls.h"
#include "sales/auto_fulfil.h"
#include "sales/auto_passphrase.h"
#include "sales/completions.h"
#include "sales/confirmation_policy.h"
#include "sales/delivery_usage.h"
#include "sales/remote_delivery.h"
#include "sales/sale_send.h"
#include "sales/sales_account.h"
#include "sales/vending.h"
#include "sales/web_batch.h"
#include "shop_server/server_start.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

namespace {

// The entries of `args(...)` are matched to the lambda's parameters by position, in flows after
// `done`. The quoted names are what the caller writes. Swapping two entries of the same type, such
// as "orderAddr" and "paymentTxid", would still compile and mix up the values, so change both
// lists together.
void register_sales_commands(Registry& r) {
  using namespace cmd;
  r.add<ConfirmationPolicy>("confirmation_policy", at_once, args(f64("krw")),
                            [](double krw) { return confirmation_policy(krw); });
  r.add<Members<Amount>>("auto_usage", at_once, args(text_list("assets")),
                         [](std::vector<std::string> assets) { return auto_usage(assets); });
  // Uses the same clear as the subsystem's exit step, so disarming by hand and leaving the program
  // drop the held passphrase in one way.
  r.add<void>("auto_disable", at_once | while_locked, [] { auto_passphrase_clear(); });
  wallet::add_flow<AutoEnabled>(r, "auto_enable", args(text("passphrase")),
                                [](wallet::Done done, std::string&& passphrase) {
                                  // The lambda returns before there is an answer to give; success
                                  // or failure reaches the caller through `done`.
                                  auto_enable(wallet::share_passphrase(std::move(passphrase)), std::move(done));
                                });
  r.add<Exposure>("exposure", task, [] { return exposure(); });
  r.add<std::vector<std::string>>("owner_tokens", task | while_locked, [] { return list_owner_tokens(); });
  r.add<Rebuilt>("rebuild_delivered", task, args(json_list("orders")),
                 [](std::vector<Json> orders) { return rebuild_delivered(orders); });
  // Waits for the running pass and then the wallet session, never holding a worker.
  wallet::add_flow<AutoFulfilAnswer>(
      r, "auto_fulfil", args(read<std::vector<AutoOffer>>("offers"), u32("minConf"), opt_text("passphrase")),
      [](wallet::Done done, std::vector<AutoOffer>&& offers, std::uint32_t&& min_conf,
         std::optional<std::string>&& passphrase) {
        // The passphrase may be absent here; it is handed on as an optional and not replaced with
        // an empty text.
        auto_fulfil(std::move(offers), min_conf, wallet::share_passphrase(std::move(passphrase)), std::move(done));
      });
  r.add<Sellable>("sellable_assets", task, [] { return sellable_assets(); });
  // `minConf` does not filter the list: it decides the `settled` flag of a row, and payments below
  // it are still returned.
  r.add<PendingSales>("pending_sales", task, args(read<std::vector<Offer>>("offers"), u32("minConf")),
                      [](std::vector<Offer> offers, std::uint32_t min_conf) { return pending_sales(offers, min_conf); });
  // The missing payment facts are the body's to refuse, after the address check.
  wallet::add_flow<std::string>(
      r, "fulfil_sale",
      args(text("asset"), f64("qty"), text("toAddress"), opt_text("passphrase"), opt_f64("paidRvn"),
           opt_text("orderAddr"), opt_text("paymentTxid"), opt_u32("paymentVout")),
      [](wallet::Done done, std::string&& asset, double&& qty, std::string&& to,
         std::optional<std::string>&& passphrase, std::optional<double>&& paid, std::optional<std::string>&& order_addr,
         std::optional<std::string>&& txid, std::optional<std::uint32_t>&& vout) {
        // An amount that was not given stays absent instead of turning into 0, so `send_sale` can
        // tell the two apart.
        std::optional<sending::TypedAmount> paid_typed;
        if (paid) paid_typed = sending::typed_amount(*paid);
        // `Sale` is filled by position, so this order must follow the order of its members.
        send_sale(Sale{std::move(asset), std::move(to), sending::typed_amount(qty), paid_typed, std::move(order_addr),
                       std::move(txid), vout},
                  wallet::share_passphrase(std::move(passphrase)), std::move(done));
      });
  // Waits for the folder's lock and then the wallet session, never holding a worker.
  wallet::add_flow<std::string>(r, "deliver_remote_sale", args(read<Order>("order"), opt_text("passphrase")),
                                [](wallet::Done done, Order&& order, std::optional<std::string>&& passphrase) {
                                  // The order was already read as an `Order` by the argument
                                  // reader, so an order that cannot be read is refused before this
                                  // runs.
                                  deliver_sale_order(std::move(order), wallet::share_passphrase(std::move(passphrase)),
                                                     std::move(done));
                                });
  // Items stay raw JSON, unlike the typed order above: they are read one at a time later, so one
  // malformed item costs a skipped row and not the whole call.
  wallet::add_flow<WebBatch>(r, "auto_deliver_web", args(json_list("items"), f64("dailyCap")),
                             [](wallet::Done done, std::vector<Json>&& items, double&& cap) {
                               // No passphrase is passed. The batch uses the one held since
                               // arming, and answers with `armed` false when none is held.
                               deliver_web_orders(std::move(items), cap, std::move(done));
                             });
  wallet::add_flow<CompletionPass>(r, "retry_remote_completions", args(text("token")),
                                   [](wallet::Done done, std::string&& token) {
                                     retry_remote_completions(std::move(token), std::move(done));
                                   });
  r.add<SalesBalance>("sales_account_balance", task, args(text_list("addresses")),
                      [](std::vector<std::string> addresses) { return sales_account_balance(addresses); });
  // One reveal at a time, then the wallet session; neither holds a worker while waiting.
  wallet::add_flow<std::string>(r, "sales_account_reveal", args(text("passphrase")),
                                [](wallet::Done done, std::string&& passphrase) {
                                  sales_account_reveal(wallet::share_passphrase(std::move(passphrase)), std::move(done));
                                });
}

}  // namespace

// Only describes the subsystem: building the record runs none of its steps.
Subsystem sales_subsystem() {
  return {.name = "sales",
          .register_commands = register_sales_commands,
          .install =
              [] {
                // Fills a slot that the shop server's start can call. Installing does not start
                // the timer itself; that happens when the slot is called.
                shop_server::server_start_slots().devfee_payer = [] { devfee::start_devfee_payer_timer(); };
                install_sale_settle_hooks();
                install_delivery_settle_hooks();
              },
          .exit = [] { auto_passphrase_clear(); }};
}

}  // namespace qs::sales
