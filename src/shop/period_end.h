#pragma once
// The last day of a pass that runs some months plus some days from a start
// day, all days written yyyymmdd (proleptic Gregorian calendar).
#include <cstdint>

#include "base/json.h"

namespace qs::shop {

// {start, end, days}: the same day of the month `months` later (clamped to
// that month's end), plus extraDays, minus one day; `days` counts both
// ends. Never fails: far-out days saturate to the 64-bit range.
Json period_end_date(std::int64_t from_ymd, std::int64_t months, std::int64_t extra_days);

}  // namespace qs::shop
