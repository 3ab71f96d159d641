#pragma once
// Shop asset names: "QS.S." (current) or "SHOP." (earlier, still read)
// followed by the shop's own name.
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs::shop {

inline constexpr std::string_view kShopPrefix = "QS.S.";
inline constexpr std::string_view kOldShopPrefix = "SHOP.";

// Trimmed text of 6 bytes or more that begins with one of the prefixes and
// holds none of "!#$/~" (owner tokens, unique, restricted, sub-assets,
// channels).
bool is_shop_asset_name(std::string_view name);

// The typed name trimmed, upper-cased, stripped of stacked prefixes, every
// character but A-Z 0-9 "." made "_", behind "QS.S.".
std::string shop_asset_name(std::string_view input);
// The Korean problems of a full name for a new shop, in order; empty when
// acceptable.
std::vector<std::string> shop_name_problems(std::string_view full);
// The typed name trimmed and upper-cased, "SHOP." put in front unless it
// has a shop prefix already.
std::string shop_history_name(std::string_view input);

// Names of the shop assets whose owner tokens ("NAME!") are member keys of
// the listing answers; sorted by bytes, each once.
std::vector<std::string> owned_shop_asset_names(const std::vector<Json>& answers);

}  // namespace qs::shop
