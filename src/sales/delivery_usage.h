#pragma once
// The day table: per asset, what automatic delivery sent since 00:00 UTC,
// in memory only (empty at start, emptied by the first addition of a new
// UTC day). Every delivery path takes its quantity with take_delivery_usage
// right before it sends, so two callers never pass one cap together, and
// gives it back when certainly nothing went out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace qs::sales {

// 0 when nothing was added today.
double delivery_usage_today(std::string_view asset);
void add_delivery_usage(std::string_view asset, double qty);

struct UsageTake {
  bool taken = false;
  double sent_today = 0;  // the total before this take
};
// Adds `qty` when today's total plus `qty` stays within `cap`, as one step.
UsageTake take_delivery_usage(std::string_view asset, double qty, double cap);
// Undoes a take of today (a take of an earlier day is gone already).
void give_back_delivery_usage(std::string_view asset, double qty);

// `auto_usage`: today's total per name, each name once, in the order given.
Members<double> auto_usage(const std::vector<std::string>& assets);

}  // namespace qs::sales
