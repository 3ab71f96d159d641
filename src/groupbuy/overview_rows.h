#pragma once
// The owner's overview rows of the group buys and each group-buy item's
// remaining stock. Read-only over their inputs.
#include <cstdint>

#include "base/json.h"

namespace qs::groupbuy {

// A copy of the menu whose group-buy items' integer `stock` has the paid,
// not refunded quantity taken off (never below 0).
Json groupbuy_menu_with_left(const Json& book, const Json& menu);

// One row per group-buy item of the stock menu, in menu order.
Json groupbuy_item_rows(const Json& stock_menu, const Json& book, int64_t today);
// {"item", "why"} for menu items whose `group` cannot be used.
Json groupbuy_problem_rows(const Json& menu);

Json groupbuy_waiting_rows(const Json& book, std::string_view item);
Json groupbuy_refund_due_rows(const Json& paid_entries);
Json groupbuy_order_rows(const Json& paid_entries, const Json& book);

// Sum of the line quantities that count: qty as an integer, 0 otherwise.
int64_t paid_qty(const Json& entry);

}  // namespace qs::groupbuy
