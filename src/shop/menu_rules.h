#pragma once
// The small rules every part applies to the profile's "menu" array.
#include <string>

#include "base/amounts.h"
#include "base/json.h"

namespace qs::shop {

// {"quorn_menu": {version 1, currency, items}}: items and currency as given.
Json build_menu(Json items, std::string currency);

// Sellable: a price of at least 1e-8 and a name that is not blank.
bool item_sellable(const Json& item);
// Copies of the sellable items, in menu order ([] for a non-array).
Json sellable_menu_items(const Json& menu);
// Names (untrimmed) of the unsellable items that have a usable name.
Json unsellable_names(const Json& menu);

// Sum of qty x price over the lines with qty > 0, rounded to 8 decimals;
// an unknown name or a missing price adds 0, the later of two same-named
// items sets the price.
double menu_order_total(const Json& menu, const Json& lines);

// Copies of the items whose text "name" is exactly a menu name.
Json items_on_menu(const Json& menu, const Json& items);


}  // namespace qs::shop
