#pragma once
// The last day of a pass that runs some months plus some days from a start
// day, all days written yyyymmdd (proleptic Gregorian calendar).
#include <cstdint>

#include "base/record.h"

namespace qs::shop {

struct PeriodEnd {
  std::int64_t start = 0, end = 0, days = 0;
};
const RecordForm<PeriodEnd>& record_form(Tag<PeriodEnd>);

// The same day of the month `months` later (clamped to that month's end),
// plus extraDays, minus one day; `days` counts both ends. Never fails:
// far-out days saturate to the 64-bit range.
PeriodEnd period_end_date(std::int64_t from_ymd, std::int64_t months, std::int64_t extra_days);

}  // namespace qs::shop
