#pragma once
// Small text helpers for menu pages and payment links.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::shop {

// One menu item {name, price, image} as "<li>...</li>"; the price is
// followed by `unit` (not escaped), or "가격 문의" when there is none.
std::string menu_item_card(const Json& item, std::string_view unit);

}  // namespace qs::shop
