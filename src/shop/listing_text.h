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
// Letters, digits and "-._~" as they are; a space "%20"; any other byte
// "%XX" in upper-case hex.
std::string url_encode_byte(std::uint8_t byte);

}  // namespace qs::shop
