#include "prices/prices_commands.h"

#include "base/record_write.h"
#include "commands/registry.h"
#include "prices/price_quote.h"
#include "prices/price_settings.h"
#include "prices/rvn_price.h"
#include "prices/shop_prices.h"

namespace qs::prices {

void register_prices_commands(Registry& r) {
  using namespace cmd;
  r.add("quote_price", task, args(f64("amount"), text("currency"), i64("nowUnix")),
        [](double amount, std::string currency, int64_t now) -> Result<Json> {
          auto quote = quote_price(amount, currency, now);
          if (!quote) return std::move(quote).take_error();
          return record_json(*quote);
        });
  r.add("rvn_rate", task, args(text("currency")), [](std::string currency) -> Result<Json> {
    auto price = rvn_price_in(currency);
    if (!price) return std::move(price).take_error();
    return rvn_price_json(*price);
  });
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
