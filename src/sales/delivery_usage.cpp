#include "sales/delivery_usage.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "sales/fills.h"

namespace qs::sales {

namespace {

struct DeliveryUsage {
  std::int64_t day = 0;
  std::map<std::string, Amount, std::less<>> totals;
};

std::mutex g_mu;
// Never destroyed: a delivery on a runtime thread may still read it as the process ends.
std::optional<DeliveryUsage>& kept_usage() {
  static NeverDestroyed<std::optional<DeliveryUsage>> value;
  return *value;
}

// Today's table, emptied when it belongs to an earlier day. The lock is held.
DeliveryUsage& today_for_adding(std::int64_t today) {
  std::optional<DeliveryUsage>& usage = kept_usage();
  if (!usage || usage->day != today) usage = DeliveryUsage{today, {}};
  return *usage;
}

Amount total_of(std::int64_t today, std::string_view asset) {
  const std::optional<DeliveryUsage>& usage = kept_usage();
  if (!usage || usage->day != today) return Amount();
  const auto it = usage->totals.find(asset);
  return it == usage->totals.end() ? Amount() : it->second;
}

}  // namespace

Amount units_of(double number) {
  if (const std::optional<Amount> units = amount_from_rvn(number)) return *units;
  return Amount::from_sats(number < 0 ? -Amount::kMaxSats : Amount::kMaxSats);
}

Amount delivery_usage_today(std::string_view asset) {
  const std::int64_t today = utc_day_start(now_unix());
  std::lock_guard lock(g_mu);
  return total_of(today, asset);
}

UsageTake take_delivery_usage(std::string_view asset, Amount qty, Amount cap) {
  const std::int64_t today = utc_day_start(now_unix());
  std::lock_guard lock(g_mu);
  const Amount before = total_of(today, asset);
  if (before + qty > cap) return {.taken = false, .sent_today = before};
  today_for_adding(today).totals[std::string(asset)] = before + qty;
  return {.taken = true, .sent_today = before};
}

void give_back_delivery_usage(std::string_view asset, Amount qty) {
  const std::int64_t today = utc_day_start(now_unix());
  std::lock_guard lock(g_mu);
  std::optional<DeliveryUsage>& usage = kept_usage();
  if (!usage || usage->day != today) return;
  const auto it = usage->totals.find(asset);
  if (it != usage->totals.end()) it->second = std::max(Amount(), it->second - qty);
}

Members<Amount> auto_usage(const std::vector<std::string>& assets) {
  Members<Amount> out;
  for (const std::string& name : assets) {
    const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& m) { return m.first == name; });
    if (!seen) out.set(name, delivery_usage_today(name));
  }
  return out;
}

}  // namespace qs::sales
