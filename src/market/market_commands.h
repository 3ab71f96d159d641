#pragma once
// Market purchases, market queries and asset swaps for the interface.
#include "commands/subsystem.h"

namespace qs {
class Registry;
}

namespace qs::market {

void register_market_commands(Registry& r);
Subsystem market_subsystem();

}  // namespace qs::market
