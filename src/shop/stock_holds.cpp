#include "shop/stock_holds.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include "base/never_destroyed.h"
#include "records/json_members.h"
#include "shop/shop_profile.h"

namespace qs::shop {

namespace {

struct StockHold {
  std::string address;
  std::map<std::string, std::int64_t> quantities;
  std::int64_t at = 0;
};

struct HoldList {
  std::mutex lock;
  std::vector<StockHold> holds;
  std::atomic<std::uint64_t> changes{0};  // taken up under `lock`
};

HoldList& hold_list() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<HoldList> list;
  return *list;
}

bool live(const StockHold& h, std::int64_t now) {
  // Wrapping subtraction: a hold stamped later than now stays live.
  const auto age = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(h.at));
  return age < kStockHoldSeconds;
}

}  // namespace

std::map<std::string, std::optional<std::int64_t>> menu_stock_table(const Json& menu) {
  std::map<std::string, std::optional<std::int64_t>> table;
  if (!menu.is_array()) return table;
  for (const Json& item : menu) {
    const std::string* name = member_str(item, "name");
    if (!name || name->empty()) continue;
    table[*name] = member_i64(item, "stock");
  }
  return table;
}

std::map<std::string, std::int64_t> held_quantities(std::int64_t now) {
  HoldList& list = hold_list();
  std::lock_guard lock(list.lock);
  if (std::erase_if(list.holds, [&](const StockHold& h) { return !live(h, now); }) > 0) ++list.changes;
  std::map<std::string, std::int64_t> sums;
  for (const StockHold& h : list.holds)
    for (const auto& [name, qty] : h.quantities) sums[name] += qty;
  return sums;
}

StockLeft menu_stock_left(const Json& menu, std::int64_t now) {
  const auto table = menu_stock_table(menu);
  const auto held = held_quantities(now);
  StockLeft out;
  for (const auto& [name, limit] : table) {
    if (!limit) {
      out.set(name, std::nullopt);
      continue;
    }
    auto h = held.find(name);
    const std::int64_t taken = h == held.end() ? 0 : h->second;
    out.set(name, std::max<std::int64_t>(*limit - taken, 0));
  }
  return out;
}

std::string stock_short_text(const StockShort& shortfall) {
  if (shortfall.left <= 0) return "「" + shortfall.item + "」이 방금 다 나갔습니다. 다른 것을 골라 주세요.";
  return "「" + shortfall.item + "」은 " + std::to_string(shortfall.left) + "개까지 됩니다.";
}

std::optional<StockShort> stock_hold_order(const std::string& address, const Json& menu, const OrderLines& lines,
                                           std::int64_t now) {
  const auto table = menu_stock_table(menu);
  const auto held = held_quantities(now);
  std::map<std::string, std::int64_t> wanted;
  for (const OrderLine& line : lines) {
    const std::string& name = line.name;
    // A quantity past the signed range is refused like any too large one.
    const std::int64_t qty = static_cast<std::int64_t>(std::min<std::uint64_t>(line.qty, std::numeric_limits<std::int64_t>::max()));
    if (qty < 1 || name.empty() || table.empty()) continue;
    auto entry = table.find(name);
    if (entry == table.end() || !entry->second) continue;
    auto h = held.find(name);
    const std::int64_t left = *entry->second - (h == held.end() ? 0 : h->second);
    if (qty > left) return StockShort{name, std::max<std::int64_t>(left, 0)};
    wanted[name] += qty;
  }
  if (wanted.empty()) return std::nullopt;
  HoldList& list = hold_list();
  std::lock_guard lock(list.lock);
  std::erase_if(list.holds, [&](const StockHold& h) { return h.address == address; });
  list.holds.push_back(StockHold{address, std::move(wanted), now});
  ++list.changes;
  return std::nullopt;
}

namespace {

// The address's hold taken out of the list, or nothing when it has none.
std::optional<StockHold> take_hold(const std::string& address) {
  HoldList& list = hold_list();
  std::lock_guard lock(list.lock);
  auto it =
      std::find_if(list.holds.begin(), list.holds.end(), [&](const StockHold& h) { return h.address == address; });
  if (it == list.holds.end()) return std::nullopt;
  StockHold hold = std::move(*it);
  list.holds.erase(it);
  ++list.changes;
  return hold;
}

}  // namespace

void stock_hold_release(const std::string& address) { (void)take_hold(address); }

void stock_hold_commit(const std::string& address, Json& menu) {
  const std::optional<StockHold> taken = take_hold(address);
  if (!taken) return;
  const StockHold& hold = *taken;
  if (!menu.is_array()) return;
  for (Json& item : menu) {
    const std::string* name = member_str(item, "name");
    if (!name) continue;
    auto q = hold.quantities.find(*name);
    if (q == hold.quantities.end() || json_member(item, "group")) continue;
    if (auto stock = member_i64(item, "stock"))
      item["stock"] = static_cast<std::uint64_t>(std::max<std::int64_t>(*stock - q->second, 0));
  }
}

void menu_stock_write_back(const Json& menu) {
  if (!menu.is_array() || menu.empty()) return;
  auto lock = lock_shop_file();
  Json profile = load_shop_json();
  if (!profile.is_object()) return;
  auto saved_menu = profile.find("menu");
  if (saved_menu == profile.end() || !saved_menu->is_array()) return;
  bool changed = false;
  for (Json& saved : *saved_menu) {
    if (json_member(saved, "group")) continue;
    auto saved_stock = member_i64(saved, "stock");
    if (!saved_stock) continue;
    const std::string* saved_name = member_str(saved, "name");
    const std::string name = saved_name ? *saved_name : std::string();
    auto given = std::find_if(menu.begin(), menu.end(), [&](const Json& g) {
      const std::string* n = member_str(g, "name");
      return n && *n == name;
    });
    if (given == menu.end()) continue;
    auto stock = member_i64(*given, "stock");
    if (!stock || *stock == *saved_stock) continue;
    saved["stock"] = *given->find("stock");
    changed = true;
  }
  // A failed save keeps the older counts; the server's copy has the new ones.
  if (changed) (void)save_shop_json_held(std::move(profile));
}

void clear_stock_holds() {
  HoldList& list = hold_list();
  std::lock_guard lock(list.lock);
  list.holds.clear();
  ++list.changes;
}

std::uint64_t stock_hold_changes() { return hold_list().changes.load(); }

}  // namespace qs::shop
