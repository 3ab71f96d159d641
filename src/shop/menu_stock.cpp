/*
 * Carries live stock counts from the old menu into a newly sent one, using a strict JSON
 * comparison to tell whether the owner changed the number.
 */
#include "shop/menu_stock.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace qs::shop {

namespace {

// Gives nothing for fractions, non-numbers and unsigned values above the int64 maximum, which the
// cast would turn negative.
std::optional<int64_t> whole_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

}  // namespace

bool json_same(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    // The library's own == converts between number types and would call 3 and 3.0 equal.
    if (a.is_number_float() != b.is_number_float()) return false;
    return a == b;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!json_same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    // With equal sizes and unique keys, looking up each key of `a` in `b` is enough.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_same(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

void merge_menu_stock(Json& new_menu, const Json& old_menu) {
  if (!new_menu.is_array()) return;
  const bool have_old = old_menu.is_array() && !old_menu.empty();
  for (Json& item : new_menu) {
    if (!item.is_object()) continue;
    auto seen_it = item.find("stock_seen");
    if (seen_it == item.end()) continue;
    // A copy, because the erase below destroys the original. Erasing before the other checks
    // removes the marker even when no stock is taken over.
    const Json seen = *seen_it;
    item.erase("stock_seen");
    auto stock = item.find("stock");
    // With stock 5, seen 5 and an old count of 3 the item gets 3; with stock 8 and seen 5 the
    // owner's 8 stays.
    if (stock == item.end() || !json_same(*stock, seen) || !have_old) continue;
    const auto name_it = item.find("name");
    const std::string name = name_it != item.end() && name_it->is_string() ? name_it->get<std::string>() : "";
    for (const Json& old : old_menu) {
      if (!old.is_object()) continue;
      auto old_name = old.find("name");
      if (old_name == old.end() || !old_name->is_string() || old_name->get_ref<const std::string&>() != name)
        continue;
      if (auto old_stock = old.find("stock"); old_stock != old.end())
        if (auto n = whole_i64(*old_stock)) {
          // Non-negative integers are kept unsigned, as the reader makes them.
          item["stock"] = *n >= 0 ? Json(static_cast<uint64_t>(*n)) : Json(*n);
        }
      // The first old item of this name ends the search, even if it had no usable count.
      break;
    }
  }
}

}  // namespace qs::shop
