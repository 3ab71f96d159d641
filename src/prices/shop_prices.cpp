#include "prices/shop_prices.h"

#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/text.h"
#include "prices/price_quote.h"
#include "prices/rvn_price.h"

namespace qs::prices {

namespace {

// A good answer serves every order quoted within a quote's lifetime of its
// reading: a slow source then costs one customer in that time, not each of
// them. It is given again with the time it was read, never as new.
class LivePriceSource final : public shop::PriceSource {
 public:
  Result<shop::PriceAnswer> rvn_price_in(std::string_view currency) override {
    const std::string code = to_upper_unicode(currency);
    {
      std::lock_guard lock(mu_);
      const auto it = kept_.find(code);
      if (it != kept_.end()) {
        const int64_t age = now_unix() - it->second.read_at;
        if (age >= 0 && age < kQuoteValidSeconds) return it->second;
      }
    }
    // Read no later than the markets were asked.
    const int64_t asked_at = now_unix();
    auto price = prices::rvn_price_in(currency);
    if (!price) return std::move(price).take_error();
    shop::PriceAnswer answer{rvn_price_json(*price), asked_at};
    std::lock_guard lock(mu_);
    // A slower lookup asked before the one kept leaves it.
    const auto it = kept_.find(code);
    if (it == kept_.end() || it->second.read_at <= asked_at) kept_[code] = answer;
    return answer;
  }

 private:
  std::mutex mu_;
  std::map<std::string, shop::PriceAnswer> kept_;
};

}  // namespace

std::shared_ptr<shop::PriceSource> live_price_source() { return std::make_shared<LivePriceSource>(); }

}  // namespace qs::prices
