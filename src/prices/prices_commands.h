#pragma once
// The price commands (quote_price, rvn_rate) and the price source the shop
// asks.
#include "commands/subsystem.h"

namespace qs::prices {

void register_prices_commands(Registry& r);
Subsystem prices_subsystem();

}  // namespace qs::prices
