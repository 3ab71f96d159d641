#pragma once
// The shop's price source answered from the live price services.
#include <memory>

#include "shop/price_source.h"

namespace qs::prices {

std::shared_ptr<shop::PriceSource> live_price_source();

}  // namespace qs::prices
