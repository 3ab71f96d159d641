#pragma once
// The RVN an order costs: the order's currency, a menu priced in several
// currencies turned into one RVN total, the five-minute quote, the split
// between the shop and the developer fee, and the smallest amount the
// chain can carry.
#include <cstdint>
#include <optional>
#include <string>

#include "base/amounts.h"
#include "base/json.h"
#include "base/result.h"
#include "orders/order_book.h"
#include "orders/order_refusal.h"
#include "shop/order_line.h"
#include "shop_server/server_state.h"

namespace qs::orders {

inline constexpr int64_t kQuoteSeconds = 300;
inline constexpr Amount kMinimumOrder = Amount::from_sats(1'000'000);  // 0.01 RVN

struct PricedOrder {
  std::string currency;  // "RVN" after a conversion
  double total = 0;
  Json quote;  // always holds "rvn" and "expires_at"
};

// The shop's currency from the profile copy, the conversion of mixed menus,
// then the quote. Fails with the price lookup's own text. Asks the price
// source: never call it holding a lock of the state.
Result<PricedOrder> price_order(const shop_server::ServerState& state, double total, const shop::OrderLines& lines,
                                int64_t created);

// The quote of `amount` in `currency` through the shop's price source:
// {amount, currency, symbol, rvn, rate, sources, unstable, direct,
// expires_at, valid_seconds}.
Result<Json> quote_in_rvn(const std::string& currency, double amount, int64_t created);

struct FeeSplit {
  Json breakdown;  // {total, shop_gets, fee, fee_rate, fee_address, collected, skip_reason}
  Amount shop_gets;
  Amount fee;
};
FeeSplit order_fee(const Json& quote);
// A record's "rvn" number in whole satoshi: 0 when it is not a number, the
// supply cap past it.
Amount rvn_member(const Json& record);

// The order's quote expiry ("until") and developer fee ("fee").
void record_quote_expiry_and_fee(const shop_server::ServerState& state, const std::string& address, const Json& quote,
                                 Amount fee, int64_t created);

// Stores the fee under the address. Above the limit the table keeps only
// the addresses that are orders or sale claims, and this one: both sets are
// copied first, one lock at a time, and pruned under the fee table's lock.
void store_order_fee(const shop_server::ServerState& state, const std::string& address, Amount fee);

// The refusal of a quote below 0.01 RVN, none for one that can be sent.
std::optional<OrderRefusal> minimum_amount_refusal(const Json& quote);

}  // namespace qs::orders
