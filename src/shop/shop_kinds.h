#pragma once
// The built-in kinds of business the owner can start a shop from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace qs::shop {

// A sample item: stock and minutes only where the trade uses them.
struct KindSample {
  std::string name;
  std::uint64_t price = 0;
  std::optional<std::uint64_t> stock;
  std::optional<std::uint64_t> minutes;
};
const RecordForm<KindSample>& record_form(Tag<KindSample>);

struct ShopKind {
  std::string id, name, item_word, item_one;
  bool uses_table = false, uses_stock = false, uses_booking = false;
  std::string why;
  std::vector<KindSample> sample;
};
const RecordForm<ShopKind>& record_form(Tag<ShopKind>);

// The seven kinds, built anew on every call.
std::vector<ShopKind> shop_kind_presets();
// The kind whose id is exactly `id`; the last kind ("etc") otherwise.
ShopKind trade_get(std::string_view id);

}  // namespace qs::shop
