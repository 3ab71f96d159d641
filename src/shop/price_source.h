#pragma once
// Where the shop asks the price of 1 RVN in a currency. One interface that
// the price service implements; until one is installed no source answers.
#include <memory>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::shop {

inline constexpr std::string_view kNoPriceSourceText = "시세를 알려 줄 곳이 없습니다";

class PriceSource {
 public:
  virtual ~PriceSource() = default;
  // A price answer whose "rate" is the price of 1 RVN in `currency`, or a
  // failure text.
  virtual Result<Json> rvn_price_in(std::string_view currency) = 0;
};

// The installed source; without one, every question fails with
// kNoPriceSourceText.
std::shared_ptr<PriceSource> price_source();
// Installs `source` (nullptr: none).
void set_price_source(std::shared_ptr<PriceSource> source);

}  // namespace qs::shop
