#pragma once
// An amount of money turned into the RVN a customer pays for it, valid
// five minutes from the caller's clock.
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::prices {

inline constexpr int64_t kQuoteValidSeconds = 300;

// The members copied from the price answer keep their JSON values (null
// when the answer lacks them).
struct AmountQuote {
  double amount = 0;
  Json currency;
  Json symbol;
  double rvn = 0;
  double rate = 0;
  Json sources;
  Json unstable;
  Json direct;
  int64_t expires_at = 0;
  int64_t valid_seconds = kQuoteValidSeconds;
};
const RecordForm<AmountQuote>& record_form(Tag<AmountQuote>);

// amount / rate rounded up to the next 0.00000001.
double rvn_for_amount(double amount, double rate);

// The quote built on a price answer already in hand.
Result<AmountQuote> quote_from_price(double amount, const Json& price, int64_t now);
// Checks the amount before any price is asked for.
Result<AmountQuote> quote_price(double amount, std::string_view currency, int64_t now);

}  // namespace qs::prices
