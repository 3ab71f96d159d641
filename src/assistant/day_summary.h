#pragma once
// The day as the assistant sees it: whether the wallet is open and, when it
// is, the facts of five tools, each run bounded and audited like a tool run
// of the conversation. Blocking: run it on the blocking pool.
#include <chrono>
#include <cstdint>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::assistant {

// {"wallet": "open" | "locked" | "no_data"} and, when open, wallet_balance,
// shop_sales, shop_orders, backup_status and node_status, in that order.
// `limit` bounds the lock query and each tool run.
Result<Json> gather_day_facts(int64_t tz, std::chrono::milliseconds limit);

// The command: `tz` checked first.
Result<Json> tavik_today(int64_t tz);

}  // namespace qs::assistant
