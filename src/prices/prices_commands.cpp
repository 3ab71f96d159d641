#include "prices/prices_commands.h"

#include "commands/registry.h"
#include "prices/price_quote.h"
#include "prices/price_settings.h"
#include "prices/rvn_price.h"
#include "prices/shop_prices.h"
#include "shop/rate_refusal.h"

namespace qs::prices {

void register_prices_commands(Registry& r) {
  using namespace cmd;
  r.add<AmountQuote>(
      "quote_price", task, args(f64("amount"), text("currency"), i64("nowUnix")),
      [](double amount, std::string currency, int64_t now) { return quote_price(amount, currency, now); });
  r.add<RvnPrice>("rvn_rate", task | while_locked, args(text("currency")), [](std::string currency) {
    auto price = rvn_price_in(currency);
    // The owner's own read of a rate ends its currency's refused orders.
    if (price) shop::note_rate_answer(price->currency, rvn_price_json(*price));
    return price;
  });
  r.add<PriceServicesView>("price_services_get", at_once, [] { return price_services_view(); });
  r.add<PriceServicesView>("price_services_set", at_once, args(value("services")),
                           [](Json services) { return save_price_services(services); });
}

Subsystem prices_subsystem() {
  return {.name = "prices",
          .register_commands = register_prices_commands,
          .install =
              [] {
                install_price_services_file();
                shop::set_price_source(live_price_source());
              }};
}

}  // namespace qs::prices
