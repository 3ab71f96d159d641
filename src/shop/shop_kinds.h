#pragma once
// The built-in kinds of business the owner can start a shop from.
#include <string_view>

#include "base/json.h"

namespace qs::shop {

// The seven kinds, each {id, name, item_word, item_one, uses_table,
// uses_stock, uses_booking, why, sample}, built anew on every call.
Json shop_kind_presets();
// The kind whose "id" is exactly `id`; the last kind ("etc") otherwise.
Json trade_get(std::string_view id);

}  // namespace qs::shop
