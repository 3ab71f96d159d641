#pragma once
// The customer's side of the waiting list: joining, asking where one
// stands, and withdrawing.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace qs::groupbuy {

// {"id", "key"} of the new entry, or the refusal text.
Result<Json> groupbuy_wait_join(const Json& menu, const std::string& item, uint64_t qty, const std::string& name,
                                const std::string& contact, int64_t today, int64_t now);

// {"item", "qty", "state", "until", "position"}, or nothing when no entry
// has that id and key.
std::optional<Json> groupbuy_wait_status(int64_t id, const std::string& key);

Status groupbuy_customer_cancel(int64_t id, const std::string& key);

}  // namespace qs::groupbuy
