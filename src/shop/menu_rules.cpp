/*
 * Decides which menu items can be sold and works out what an order costs. Selling needs both a
 * price and a usable name, while order lines are matched to items by exact name alone. A menu that
 * is not an array is treated as empty throughout.
 */
#include "shop/menu_rules.h"

#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/amounts.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs::shop {

namespace {

constexpr double kSmallestPrice = 1e-8;

// A missing price fails as well as one that is too small.
bool priced(const Json& item) {
  auto price = member_f64(item, "price");
  return price && *price >= kSmallestPrice;
}

// Returns a pointer into `item`, untrimmed, so it is valid only while that item lives unchanged.
const std::string* usable_name(const Json& item) {
  const std::string* name = member_str(item, "name");
  return name && !trim_unicode_ws(*name).empty() ? name : nullptr;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(MenuBody, (), (version, currency, items))
const RecordForm<MenuBody>& record_form(Tag<MenuBody>) {
  static const RecordForm<MenuBody> form = described_form<MenuBody>("MenuBody");
  return form;
}

BOOST_DESCRIBE_STRUCT(MenuDocument, (), (quorn_menu))
const RecordForm<MenuDocument>& record_form(Tag<MenuDocument>) {
  static const RecordForm<MenuDocument> form = described_form<MenuDocument>("MenuDocument");
  return form;
}

MenuDocument build_menu(Json items, std::string currency) {
  return MenuDocument{MenuBody{.version = 1, .currency = std::move(currency), .items = std::move(items)}};
}

bool item_sellable(const Json& item) { return priced(item) && usable_name(item); }

Json sellable_menu_items(const Json& menu) {
  Json out = Json::array();
  if (!menu.is_array()) return out;
  for (const Json& item : menu)
    if (item_sellable(item)) out.push_back(item);
  return out;
}

std::vector<std::string> unsellable_names(const Json& menu) {
  std::vector<std::string> out;
  if (!menu.is_array()) return out;
  for (const Json& item : menu) {
    // Priced items are skipped whatever their name; an unpriced item with a blank name is left out
    // too, as there is nothing to call it by.
    if (priced(item)) continue;
    if (const std::string* name = usable_name(item)) out.push_back(*name);
  }
  return out;
}

double menu_order_total(const Json& menu, const OrderLines& lines) {
  std::unordered_map<std::string, double> prices;
  if (menu.is_array())
    for (const Json& item : menu)
      if (const std::string* name = member_str(item, "name")) prices[*name] = member_f64(item, "price").value_or(0.0);
  double total = 0;
  for (const OrderLine& line : lines) {
    auto it = prices.find(line.name);
    // Two at 1.5 and one at 0.25 add up to 3.25. Rounding waits until the full sum, so small
    // errors are not rounded in line by line.
    total += static_cast<double>(line.qty) * (it == prices.end() ? 0.0 : it->second);
  }
  return round_rvn8(total);
}

OrderLines items_on_menu(const Json& menu, OrderLines lines) {
  std::unordered_set<std::string> names;
  if (menu.is_array())
    for (const Json& item : menu)
      if (const std::string* name = member_str(item, "name")) names.insert(*name);
  // Matching ignores the price: a line for an unpriced item stays and adds 0 in menu_order_total.
  // The kept lines hold their order.
  std::erase_if(lines, [&](const OrderLine& line) { return !names.contains(line.name); });
  return lines;
}

}  // namespace qs::shop
