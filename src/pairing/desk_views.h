#pragma once
// What a paired phone's views show: the wallet's balance and assets (never
// an address or a transaction), the day's and the month's sales totals,
// and the certificates this desk created. Amounts pass through unrounded.
#include <cstdint>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::pairing {

// {name, amount} per asset of a "listmyassets" result, owner tokens (names
// ending in "!") left out, in the result's order.
Json phone_asset_list(const Json& assets);

// {balance_rvn, assets}: a "getbalance" result and a "listmyassets" result
// (a failed or non-object one gives no assets), the assets sorted by name.
Json phone_wallet_view_of(const Json& balance, const Result<Json>& assets);

// The node asked, one call after the other; a failed balance is the view's
// failure.
Result<Json> phone_wallet_view();

// {rvn, count} of a ledger summary's `total_rvn` and `sales`.
Json sales_total_entry(const Json& summary);

// {today, month} for the local day of now_ms at the offset, the month
// running from its first day to that day.
Json desk_sales_summary(int64_t now_ms, int64_t tz_offset_min);

// The history's "certificate" entries as {id, name, date (ms), count}.
Json certificate_list_for_phone(const Json& history);

// The certificates of the creation history, or its failure.
Result<Json> desk_certificates();

}  // namespace qs::pairing
