#pragma once
// Where the shop asks the price of 1 RVN in a currency. One interface that
// the price service implements; until one is installed no source answers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::shop {

inline constexpr std::string_view kNoPriceSourceText = "시세를 알려 줄 곳이 없습니다";

// A price answer whose "rate" is the price of 1 RVN in its currency, and
// when that rate was read from the markets (Unix seconds): an answer kept
// and given again keeps the time of its reading.
struct PriceAnswer {
  Json price;
  int64_t read_at = 0;
};

class PriceSource {
 public:
  virtual ~PriceSource() = default;
  // The price of 1 RVN in `currency`, or a failure text.
  virtual Result<PriceAnswer> rvn_price_in(std::string_view currency) = 0;
};

// The installed source; without one, every question fails with
// kNoPriceSourceText.
std::shared_ptr<PriceSource> price_source();
// Installs `source` (nullptr: none); the rate kept from the one before goes.
void set_price_source(std::shared_ptr<PriceSource> source);

// The price of 1 RVN in won as the installed source last gave it usably,
// without waiting on the source: exchanges that stall take tens of seconds,
// and the till's payment pass must not wait on them. When the source was
// not asked in the last minute, it is asked beside the caller on the
// blocking pool (its own time limits bound that ask); nothing before its
// first usable answer. A failed or unusable answer keeps the last rate, for
// five minutes from the reading that gave it: after that the till takes no
// payment before its block until the source answers again, and the source
// is asked again at once.
inline constexpr int64_t kKeptRateAskGapSeconds = 60;
inline constexpr int64_t kKeptRateMaxAgeSeconds = 300;
std::optional<double> kept_krw_rate();
// An answer of the installed source in `currency` that someone else asked
// for (an order's quote): a won rate in it is kept, as old as its reading,
// unless the rate kept was read later.
void keep_price_answer(std::string_view currency, const PriceAnswer& answer);
// Asks the installed source now and waits for it, keeping a usable answer.
void refresh_kept_krw_rate_for_tests();
// Makes the kept rate's answer `seconds` older, and so every reading of
// that time or before that the source serves again.
void age_kept_krw_rate_for_tests(int64_t seconds);

}  // namespace qs::shop
