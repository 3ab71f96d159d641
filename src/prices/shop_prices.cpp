#include "prices/shop_prices.h"

#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/text.h"
#include "prices/price_quote.h"
#include "prices/rvn_price.h"

namespace qs::prices {

namespace {

// A good answer serves every order quoted within a quote's lifetime of it:
// a slow source then costs one customer in that time, not each of them.
class LivePriceSource final : public shop::PriceSource {
 public:
  Result<Json> rvn_price_in(std::string_view currency) override {
    const std::string code = to_upper_unicode(currency);
    {
      std::lock_guard lock(mu_);
      const auto it = kept_.find(code);
      if (it != kept_.end()) {
        const int64_t age = now_unix() - it->second.at;
        if (age >= 0 && age < kQuoteValidSeconds) return it->second.answer;
      }
    }
    auto price = prices::rvn_price_in(currency);
    if (!price) return std::move(price).take_error();
    Json answer = rvn_price_json(*price);
    std::lock_guard lock(mu_);
    kept_[code] = Kept{now_unix(), answer};
    return answer;
  }

 private:
  struct Kept {
    int64_t at = 0;
    Json answer;
  };
  std::mutex mu_;
  std::map<std::string, Kept> kept_;
};

}  // namespace

std::shared_ptr<shop::PriceSource> live_price_source() { return std::make_shared<LivePriceSource>(); }

}  // namespace qs::prices
