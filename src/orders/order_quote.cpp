/*
 * Turns an order's total into a quote in RVN, then splits and checks that quote. price_order
 * decides from the menu's currencies whether the caller's total stands or is rebuilt line by line,
 * and quote_in_rvn supplies the rates for both ways. The fee split, the expiry and the minimum
 * check read their figures back from the quote's JSON, so every quote built here must carry "rvn"
 * and "expires_at". A failed price lookup ends the pricing, and its error is passed up to the
 * caller.
 */
#include "orders/order_quote.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "base/amounts.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "ledger/ledger_csv.h"
#include "prices/price_quote.h"
#include "records/json_members.h"
#include "shop/menu_rules.h"
#include "shop/payment_rules.h"
#include "shop/price_source.h"
#include "shop/rate_refusal.h"
#include "shop/shop_profile.h"

namespace qs::orders {

namespace {

// The quote of a total already in RVN: no rate was asked, so it names none.
struct RvnQuote {
  double rvn = 0;
  std::string currency = "RVN";
  int64_t expires_at = 0;
};

BOOST_DESCRIBE_STRUCT(RvnQuote, (), (rvn, currency, expires_at))
const RecordForm<RvnQuote>& record_form(Tag<RvnQuote>) {
  static const RecordForm<RvnQuote> form = described_form<RvnQuote>("RvnQuote");
  return form;
}

// Case is ignored, so a currency written "rvn" needs no rate either.
bool quote_is_rvn(std::string_view currency) { return iequals_ascii(currency, "RVN"); }

std::string quote_upper(std::string_view text) { return to_upper_unicode(text); }

// Upper-case currencies of the menu entries that name one.
std::set<std::string> quote_menu_currencies(const Json& menu) {
  std::set<std::string> out;
  if (!menu.is_array()) return out;
  for (const Json& entry : menu)
    if (const std::string* c = member_str(entry, "currency")) out.insert(quote_upper(*c));
  return out;
}

struct QuotePrice {
  double price = 0;
  std::string currency;
};

// The whole order in RVN at the rates of the moment, or the failure of the
// first rate that cannot be had: no line is ever charged at its face value
// in another currency.
Result<double> quote_converted_total(const Json& menu, const shop::OrderLines& lines, const std::string& order_currency,
                                     int64_t created) {
  // Keyed by item name: of two menu entries with the same name, the later one sets the price.
  std::map<std::string, QuotePrice> prices;
  for (const Json& entry : menu) {
    const std::string* name = member_str(entry, "name");
    if (!name) continue;
    const std::string* c = member_str(entry, "currency");
    std::string currency = c ? quote_upper(*c) : std::string();
    // An entry without a currency, or with one that is not three bytes long, is priced in the
    // shop's own.
    if (currency.size() != 3) currency = order_currency;
    prices[*name] = {member_f64(entry, "price").value_or(0), std::move(currency)};
  }
  std::vector<std::string> needed;
  for (const shop::OrderLine& line : lines) {
    const auto found = prices.find(line.name);
    if (found == prices.end() || quote_is_rvn(found->second.currency)) continue;
    // Each currency is asked for once, however many lines use it, in the order the lines first
    // name it.
    if (std::find(needed.begin(), needed.end(), found->second.currency) == needed.end())
      needed.push_back(found->second.currency);
  }
  std::map<std::string, double> rates;
  for (const std::string& c : needed) {
    // The quote of one unit serves as the rate for all lines in that currency.
    auto one = quote_in_rvn(c, 1.0, created);
    if (!one) return std::move(one).take_error();
    const std::optional<double> rate = member_f64(*one, "rvn");
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (!rate || !(*rate > 0)) return fail(std::string(prices::kBadRateText));
    rates[c] = *rate;
  }
  double sum = 0;
  for (const shop::OrderLine& line : lines) {
    const auto found = prices.find(line.name);
    if (line.qty == 0 || found == prices.end()) continue;
    const double rate = quote_is_rvn(found->second.currency) ? 1.0 : rates[found->second.currency];
    // With USD at 40 RVN, two items at 5 USD and three at 10 RVN make 2 * 5 * 40 + 3 * 10 * 1 =
    // 430.
    sum += static_cast<double>(line.qty) * found->second.price * rate;
  }
  // Rounded once over the whole sum, so that the roundings of single lines cannot add up.
  return round_rvn8(sum);
}

// Copies of the keys of a guarded map or set, under its lock alone.

}  // namespace

Result<Json> quote_in_rvn(const std::string& currency, double amount, int64_t created) {
  auto price = shop::price_source()->rvn_price_in(currency);
  if (!price) {
    // The owner's screens say so until a rate is read again.
    shop::note_rate_refusal(currency, price.message());
    return std::move(price).take_error();
  }
  // Its payment, when small, is then judged by the rate it was priced at.
  shop::keep_price_answer(currency, *price);
  auto quote = prices::quote_from_price(amount, price->price, created);
  if (!quote) {
    // Only a bad rate is noted as a refusal of the currency; other failures just go back to the
    // caller.
    if (quote.message() == prices::kBadRateText) shop::note_rate_refusal(currency, quote.message());
    return std::move(quote).take_error();
  }
  return record_json(*quote);
}

Result<PricedOrder> price_order(const shop_server::ServerState& state, double total, const shop::OrderLines& lines,
                                int64_t created) {
  // Works on a copy, so the profile's lock is not held while the price source is asked.
  const Json profile = state.shop_profile->get();
  PricedOrder out{shop::currency_of(profile), total, Json()};
  const Json* menu_member = json_member(profile, "menu");
  const Json menu = menu_member && menu_member->is_array() ? *menu_member : Json::array();
  const std::set<std::string> menu_currencies = quote_menu_currencies(menu);
  // Entries that name no currency are not in the set. A shop in KRW with some entries in USD and
  // the rest unnamed has one currency here, but not its own, so it is converted; a menu naming
  // only the shop's currency keeps the caller's total.
  if (menu_currencies.size() >= 2 || (menu_currencies.size() == 1 && *menu_currencies.begin() != out.currency)) {
    auto converted = quote_converted_total(menu, lines, out.currency, created);
    if (!converted) return std::move(converted).take_error();
    out.currency = "RVN";
    // The sum over the lines replaces the total passed in, and the RVN branch below then quotes it
    // as it is.
    out.total = *converted;
  }
  if (quote_is_rvn(out.currency)) {
    out.quote = record_json(RvnQuote{out.total, "RVN", created + kQuoteSeconds});
    return out;
  }
  auto quote = quote_in_rvn(out.currency, out.total, created);
  if (!quote) return std::move(quote).take_error();
  out.quote = std::move(*quote);
  return out;
}

Amount rvn_member(const Json& record) {
  const double rvn = member_f64(record, "rvn").value_or(0);
  // When the number does not convert, a positive one becomes the supply cap and any other becomes
  // 0, so an oversized quote never counts as nothing owed.
  return amount_from_rvn(rvn).value_or(Amount::from_sats(rvn > 0 ? Amount::kMaxSats : 0));
}

FeeSplit order_fee(const Json& quote) {
  const Amount amount = rvn_member(quote);
  const shop::DevFeeSettings settings = shop::default_dev_fee();
  FeeSplit out;
  const shop::DevFeeSplit split = shop::fee_split(amount, settings.rate, settings.address);
  out.breakdown = record_json(split);
  // Where the split leaves a part out, the shop gets the whole amount and the fee is zero.
  out.shop_gets = split.shop_gets.value_or(amount);
  out.fee = split.fee.value_or(Amount());
  return out;
}

void record_quote_expiry_and_fee(const shop_server::ServerState& state, const std::string& address, const Json& quote,
                                 Amount fee, int64_t created) {
  // A quote without an expiry lapses 300 seconds after `created`, as an RVN quote does.
  const int64_t until = member_i64(quote, "expires_at").value_or(created + kQuoteSeconds);
  order_book(state).set_until(address, until, created);
  store_order_fee(state, address, fee);
}

void store_order_fee(const shop_server::ServerState& state, const std::string& address, Amount fee) {
  order_book(state).set_fee(address, fee);
}

// A quote of 0.009999999 RVN is refused though it would round to 0.01000000; one equal to the
// minimum passes. A quote with no "rvn" number counts as 0 and is refused.
std::optional<OrderRefusal> minimum_amount_refusal(const Json& quote) {
  // Compared as the number quoted, so that a ninth decimal below the
  // smallest amount is refused rather than rounded up to it.
  const double amount = member_f64(quote, "rvn").value_or(0);
  if (!(amount < kMinimumOrder.rvn())) return std::nullopt;
  // + 0.0 writes a negative zero as "0".
  std::string asked = ledger::csv_number(amount + 0.0), least = ledger::csv_number(kMinimumOrder.rvn());
  std::string text = "이 금액(" + asked + " RVN)은 너무 작아 보낼 수 없습니다. 레이븐이 나를 수 있는 제일 작은 값은 " +
                     least + " RVN 입니다. 가게에 말씀해 주세요 — 값이 잘못 적혀 있습니다.";
  // The text was built first because the moves here empty both strings; the terms thus carry the
  // very figures the text shows.
  return OrderRefusal{
      std::move(text),
      RefusalTerms{.kind = std::string(kTooSmallKind), .amount = std::move(asked), .least = std::move(least)}};
}

}  // namespace qs::orders
