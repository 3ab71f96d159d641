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

#include "base/amounts.h"
#include "base/record.h"

namespace qs::sales {

// A quantity, cap or price as the interface gives it (any number): whole
// 1e-8 units, halves away from zero. Past the supply cap it counts as the
// cap itself: no quantity can pass a cap there, nor any payment reach a
// price there.
Amount units_of(double number);

// 0 when nothing was added today.
Amount delivery_usage_today(std::string_view asset);

struct UsageTake {
  bool taken = false;
  Amount sent_today;  // the total before this take
};
// Adds `qty` when today's total plus `qty` stays within `cap`, as one step.
UsageTake take_delivery_usage(std::string_view asset, Amount qty, Amount cap);
// Undoes a take of today (a take of an earlier day is gone already).
void give_back_delivery_usage(std::string_view asset, Amount qty);

// `auto_usage`: today's total per name, each name once, in the order given.
Members<Amount> auto_usage(const std::vector<std::string>& assets);

}  // namespace qs::sales
