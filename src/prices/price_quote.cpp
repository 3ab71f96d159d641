/*
 * Turns a sum of money into the RVN due for it. quote_price checks the sum, gets a price for the
 * currency and passes its JSON form on to quote_from_price, which checks the rate, has
 * rvn_for_amount do the arithmetic and copies the descriptive members across. The caller supplies
 * the clock, so nothing here reads the time.
 */
#include "prices/price_quote.h"

#include <cmath>

#include "base/record_describe.h"
#include "prices/rvn_price.h"
#include "records/json_members.h"

namespace qs::prices {

namespace {

// A quote of more RVN than there will ever be.
constexpr std::string_view kQuoteBeyondSupplyText = "금액이 올바르지 않습니다.";

Json copied_member(const Json& price, std::string_view key) {
  const Json* m = json_member(price, key);
  return m ? *m : Json();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(AmountQuote, (),
                      (amount, currency, symbol, rvn, rate, sources, unstable, direct, expires_at, valid_seconds))
const RecordForm<AmountQuote>& record_form(Tag<AmountQuote>) {
  static const RecordForm<AmountQuote> form = described_form<AmountQuote>("AmountQuote");
  return form;
}

// For example, 1000 at a rate of 30 is 3,333,333,333.33 satoshis, which becomes 3,333,333,334.
std::optional<Amount> rvn_for_amount(double amount, double rate) {
  // This order exactly: a whole quotient stays whole, anything else rounds up.
  const double sats = std::ceil(amount / rate * 100'000'000.0);
  // Checked while still a double, because casting a non-finite or out-of-range double to int64_t
  // is undefined.
  if (!std::isfinite(sats) || std::fabs(sats) > static_cast<double>(Amount::kMaxSats)) return std::nullopt;
  return Amount::from_sats(static_cast<int64_t>(sats));
}

Result<AmountQuote> quote_from_price(double amount, const Json& price, int64_t now) {
  const auto rate = json_f64(json_member(price, "rate"));
  // The negated comparison refuses NaN as well as zero and negative rates.
  if (!rate || !(*rate > 0)) return fail(std::string(kBadRateText));
  const std::optional<Amount> rvn = rvn_for_amount(amount, *rate);
  if (!rvn) return fail(std::string(kQuoteBeyondSupplyText));
  AmountQuote q;
  q.amount = amount;
  q.currency = copied_member(price, "currency");
  q.symbol = copied_member(price, "symbol");
  q.rvn = *rvn;
  q.rate = *rate;
  q.sources = copied_member(price, "sources");
  q.unstable = copied_member(price, "unstable");
  q.direct = copied_member(price, "direct");
  // Seconds: a quote made at 1000 expires at 1300.
  q.expires_at = now + kQuoteValidSeconds;
  return q;
}

Result<AmountQuote> quote_price(double amount, std::string_view currency, int64_t now) {
  if (!(amount > 0)) return fail("금액이 0보다 커야 합니다.");
  auto price = rvn_price_in(currency);
  if (!price) return std::move(price).take_error();
  return quote_from_price(amount, rvn_price_json(*price), now);
}

}  // namespace qs::prices
