#include "sales/sales_commands.h"

#include "base/log.h"
#include "commands/registry.h"
#include "devfee/devfee_payment.h"
#include "sales/auto_controls.h"
#include "sales/auto_fulfil.h"
#include "sales/auto_passphrase.h"
#include "sales/confirmation_policy.h"
#include "sales/delivery_usage.h"
#include "sales/fills.h"
#include "shop_server/desk_publish.h"
#include "shop_server/server_start.h"
#include "wallet/wallet_flow.h"

namespace qs::sales {

namespace {

void register_sales_commands(Registry& r) {
  using namespace cmd;
  r.add<ConfirmationPolicy>("confirmation_policy", at_once, args(f64("krw")),
                            [](double krw) { return confirmation_policy(krw); });
  r.add<Members<double>>("auto_usage", at_once, args(text_list("assets")),
                         [](std::vector<std::string> assets) { return auto_usage(assets); });
  r.add<void>("auto_disable", at_once, [] { auto_passphrase_clear(); });
  wallet::add_flow<AutoEnabled>(r, "auto_enable", args(text("passphrase")),
                                [](wallet::Done done, std::string&& passphrase) {
                                  auto_enable(wallet::share_passphrase(std::move(passphrase)), std::move(done));
                                });
  r.add<Exposure>("exposure", task, [] { return exposure(); });
  r.add<std::vector<std::string>>("owner_tokens", task, [] { return list_owner_tokens(); });
  r.add<Rebuilt>("rebuild_delivered", task, args(json_list("orders")),
                 [](std::vector<Json> orders) { return rebuild_delivered(orders); });
  // Waits for the running pass and then the wallet session, never holding a worker.
  wallet::add_flow<AutoFulfilAnswer>(
      r, "auto_fulfil", args(read<std::vector<AutoOffer>>("offers"), u32("minConf"), opt_text("passphrase")),
      [](wallet::Done done, std::vector<AutoOffer>&& offers, std::uint32_t&& min_conf,
         std::optional<std::string>&& passphrase) {
        auto_fulfil(std::move(offers), min_conf, wallet::share_passphrase(std::move(passphrase)), std::move(done));
      });
}

// A claim paid out at the till is delivered: the automatic pass must not
// send it again.
void remember_filled_address(const std::string& address) {
  if (auto marked = mark_filled(address); !marked)
    log_line("mark_sent", "a paid-out claim was not recorded as delivered — " + marked.error());
}

}  // namespace

Subsystem sales_subsystem() {
  return {.name = "sales",
          .register_commands = register_sales_commands,
          .install = [] {
            shop_server::set_remember_filled_address(remember_filled_address);
            shop_server::server_start_slots().devfee_payer = [] { devfee::start_devfee_payer_timer(); };
          }};
}

}  // namespace qs::sales
