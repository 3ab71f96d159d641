/*
 * Turns a start date into a month index, moves it by the months, and converts both ends to day
 * numbers so that extra days and the length are plain arithmetic. The 128-bit steps leave room for
 * any 64-bit months and extra days; only the results are narrowed.
 */
#include "shop/period_end.h"

#include <limits>

#include "base/record_describe.h"
#include "records/pruning.h"

namespace qs::shop {

namespace {

using i128 = __int128;

// C++ division truncates toward zero, so a negative inexact quotient is lowered by one. Month
// index -1 thus gives year -1, December, not year 0.
i128 floor_div(i128 a, i128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
i128 floor_mod(i128 a, i128 b) { return a - floor_div(a, b) * b; }

bool leap(i128 y) { return floor_mod(y, 400) == 0 || (floor_mod(y, 4) == 0 && floor_mod(y, 100) != 0); }

int month_length(i128 y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of the first of month m (1-12) of year y.
i128 days_from_civil(i128 y, int m) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const i128 era = floor_div(y, 400);
  const i128 yoe = y - era * 400;
  const i128 mp = (m + 9) % 12;
  const i128 doy = (153 * mp + 2) / 5;
  const i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Year and month (1-12) of month index i = year * 12 + month - 1.
void split_months(i128 i, i128& y, int& m) {
  y = floor_div(i, 12);
  m = static_cast<int>(floor_mod(i, 12)) + 1;
}

std::int64_t saturate(i128 v) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  return v < lo ? lo : v > hi ? hi : static_cast<std::int64_t>(v);
}

}  // namespace

BOOST_DESCRIBE_STRUCT(PeriodEnd, (), (start, end, days))
const RecordForm<PeriodEnd>& record_form(Tag<PeriodEnd>) {
  static const RecordForm<PeriodEnd> form = described_form<PeriodEnd>("PeriodEnd");
  return form;
}

PeriodEnd period_end_date(std::int64_t from_ymd, std::int64_t months, std::int64_t extra_days) {
  const i128 y = from_ymd / 10000;
  const i128 m = (from_ymd / 100) % 100;
  const i128 d = from_ymd % 100;

  i128 ty;
  int tm;
  split_months(y * 12 + (m - 1) + months, ty, tm);
  const i128 td = d < month_length(ty, tm) ? d : i128(month_length(ty, tm));
  // One subtraction turns the day of the month into an offset, the other makes the end the last
  // day covered. 20240131 plus one month clamps to 29 February and ends on 20240228, 29 days in
  // all.
  const i128 end = days_from_civil(ty, tm) + td - 1 + extra_days - 1;

  i128 sy;
  int sm;
  split_months(y * 12 + (m - 1), sy, sm);
  const i128 start = days_from_civil(sy, sm) + d - 1;

  return {.start = from_ymd, .end = yyyymmdd_of_day_number(end), .days = saturate(end - start + 1)};
}

}  // namespace qs::shop
