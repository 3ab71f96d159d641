#pragma once
// What the till's order flow asks of the group buys: the deadline check
// and remaining stock at intake, the link to an offered turn, the paid
// lines once paid, and the waybill for the customer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/result.h"
#include "shop/order_line.h"

namespace qs::groupbuy {

// Today's date number on this computer's clock (its zone's offset at `now`,
// none when unknown), for the deadline check and joins.
int64_t local_today_ymd(int64_t now);

// The item of the first line whose group buy closed before today, if any.
std::optional<std::string> closed_group_item(const Json& menu, const shop::OrderLines& lines, int64_t today);
// Its refusal as the customer reads it: "「item」 공동구매는 마감됐어요.".
std::string group_closed_text(std::string_view item);

// The menu with each group-buy item's remaining stock (no lock).
Json groupbuy_stock_menu(const Json& menu);

// Links the order to the offered entry of that id and key; the book is
// saved either way, a failed save is logged.
void link_order_to_wait(const std::string& order_key, int64_t id, const std::string& key);

// A paid order as the group buys book it: its payment address, what it
// paid in whole satoshi, its lines and when it was quoted.
struct PaidGroupOrder {
  std::string address;
  Amount rvn;
  shop::OrderLines lines;
  int64_t at = 0;
};

// The order's group-buy lines as paid entries (once per order and item),
// its linked offered turn "paid". Fails, logged, when the book could not be
// read or saved: the lines are then owed.
Status record_paid_group_lines(const Json& menu, const PaidGroupOrder& order);

// The settled quote of the order at `address` read once: its `rvn` (0 when
// it is no number), its kept lines and `at` from its `quoted_at`.
PaidGroupOrder order_from_quote(const std::string& address, const Json& quote);

// A copy of the order's waybill record.
std::optional<Json> groupbuy_ship_info(const std::string& order_key);

}  // namespace qs::groupbuy
