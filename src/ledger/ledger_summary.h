#pragma once
// Read-only views of the sales ledger: the period summary, recent sales by
// address, and whether an order's sale is booked.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace qs::ledger {

// {"from", "to", "shop", "rows", "sales", "refunds", "total", "total_rvn",
//  "currency", "by_item", "by_day", "mixed_currency", "unstable_rows",
//  "unreadable_rows", "note"}.
Json ledger_range(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min, const std::optional<std::string>& shop);

// Address -> its latest sale over the fifteen UTC days ending today.
Json ledger_last_14_days(int64_t now);

// A "sale" of the address over the UTC days from two days before `at` to
// two days after it.
bool ledger_has_sale(const std::string& address, int64_t at);

// The first "sale" of the address over the UTC days of [from, to].
std::optional<Json> find_sale(const std::string& address, int64_t from, int64_t to);

}  // namespace qs::ledger
