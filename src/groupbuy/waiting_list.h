#pragma once
// Waiting-list rules: offering free stock strictly in order of joining,
// expiring unpaid offers, cancelling, and the owner's proof key.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qs::groupbuy {

// Expires offers whose `until` has come, then offers turns on free stock;
// the stock menu already has paid quantities taken off. Gives copies of the
// newly offered entries in the order offered.
Json advance_waiting_list(Json& book, const Json& stock_menu, int64_t today, int64_t now);

// "waiting" or "offered" becomes "cancelled"; a key, when given, must match.
Status cancel_wait_entry(Json& book, int64_t id, const std::optional<std::string>& key);

// 16 random bytes as 32 lower-case hex digits.
std::string new_wait_key();

// `qty` as an integer, 1 when absent.
int64_t entry_qty(const Json& entry);
bool is_active_entry(const Json& entry);

}  // namespace qs::groupbuy
