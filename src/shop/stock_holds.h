#pragma once
// Pieces left of each menu item while phone orders wait for payment: an
// order that fits holds its pieces for 480 seconds (one process-wide list,
// never saved); an accepted payment lowers the counts and writes them back
// to "shop.json".
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "shop/order_line.h"

namespace qs::shop {

inline constexpr std::int64_t kStockHoldSeconds = 480;

// name -> the whole-number "stock" of the last item of that name, or none.
std::map<std::string, std::optional<std::int64_t>> menu_stock_table(const Json& menu);
// Sums of the live holds by item name; drops the holds no longer live.
std::map<std::string, std::int64_t> held_quantities(std::int64_t now);

// Item name -> count left, or null for an item without a stock limit.
using StockLeft = Members<std::optional<std::int64_t>>;
StockLeft menu_stock_left(const Json& menu, std::int64_t now);

// The first line of an order that does not fit what is left: its item and
// how many of it are left (0 when none).
struct StockShort {
  std::string item;
  std::int64_t left = 0;
};
// The refusal as the customer reads it: "「item」이 방금 다 나갔습니다. 다른
// 것을 골라 주세요." when none is left, else "「item」은 N개까지 됩니다.".
std::string stock_short_text(const StockShort& shortfall);

// Checks the order's lines against what is left and holds them under
// `address` (replacing an earlier hold of that address); else the first
// line that does not fit.
std::optional<StockShort> stock_hold_order(const std::string& address, const Json& menu, const OrderLines& lines,
                                           std::int64_t now);
// Takes the address's hold out, its pieces left for other orders.
void stock_hold_release(const std::string& address);
// Takes the address's hold out and lowers the menu's counts by it (never
// below 0; group-buy items untouched).
void stock_hold_commit(const std::string& address, Json& menu);
// Writes the menu's whole-number counts that differ into "shop.json".
void menu_stock_write_back(const Json& menu);

// Forgets every hold (tests).
void clear_stock_holds();
// Changes whenever a hold is added, taken out or found expired: the counts
// left may differ from those seen before.
std::uint64_t stock_hold_changes();

}  // namespace qs::shop
