#include "prices/shop_prices.h"

#include "prices/rvn_price.h"

namespace qs::prices {

namespace {

class LivePriceSource final : public shop::PriceSource {
 public:
  Result<Json> rvn_price_in(std::string_view currency) override {
    auto price = prices::rvn_price_in(currency);
    if (!price) return std::move(price).take_error();
    return rvn_price_json(*price);
  }
};

}  // namespace

std::shared_ptr<shop::PriceSource> live_price_source() { return std::make_shared<LivePriceSource>(); }

}  // namespace qs::prices
