#pragma once
// The small rules every part applies to the profile's "menu" array.
#include <cstdint>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "shop/order_line.h"
#include "base/record.h"

namespace qs::shop {

// The menu document: items and currency as given.
struct MenuBody {
  std::int64_t version = 1;
  std::string currency;
  Json items;
};
const RecordForm<MenuBody>& record_form(Tag<MenuBody>);
struct MenuDocument {
  MenuBody quorn_menu;
};
const RecordForm<MenuDocument>& record_form(Tag<MenuDocument>);
MenuDocument build_menu(Json items, std::string currency);

// Sellable: a price of at least 1e-8 and a name that is not blank.
bool item_sellable(const Json& item);
// Copies of the sellable items, in menu order ([] for a non-array).
Json sellable_menu_items(const Json& menu);
// Names (untrimmed) of the unsellable items that have a usable name.
std::vector<std::string> unsellable_names(const Json& menu);

// Sum of qty x price over the lines, rounded to 8 decimals;
// an unknown name or a missing price adds 0, the later of two same-named
// items sets the price.
double menu_order_total(const Json& menu, const OrderLines& lines);

// The lines whose name is exactly a menu name.
OrderLines items_on_menu(const Json& menu, OrderLines lines);


}  // namespace qs::shop
