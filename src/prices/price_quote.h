#pragma once
// An amount of money turned into the RVN a customer pays for it, valid
// five minutes from the caller's clock.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::prices {

inline constexpr int64_t kQuoteValidSeconds = 300;
// A price answer whose rate is no positive number.
inline constexpr std::string_view kBadRateText = "시세가 올바르지 않습니다.";

// The members copied from the price answer keep their JSON values (null
// when the answer lacks them).
struct AmountQuote {
  double amount = 0;
  Json currency;
  Json symbol;
  Amount rvn;
  double rate = 0;
  Json sources;
  Json unstable;
  Json direct;
  int64_t expires_at = 0;
  int64_t valid_seconds = kQuoteValidSeconds;
};
const RecordForm<AmountQuote>& record_form(Tag<AmountQuote>);

// amount / rate rounded up to the next whole satoshi; nothing when that is
// not finite or past the supply cap.
std::optional<Amount> rvn_for_amount(double amount, double rate);

// The quote built on a price answer already in hand.
Result<AmountQuote> quote_from_price(double amount, const Json& price, int64_t now);
// Checks the amount before any price is asked for.
Result<AmountQuote> quote_price(double amount, std::string_view currency, int64_t now);

}  // namespace qs::prices
