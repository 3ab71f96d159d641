/*
 * Converts between YYYYMMDD numbers and day counts, and removes records by date, age or text. Date
 * arithmetic goes through a day number and back, except for months, which are counted directly.
 * The vector removals share remove_where, which keeps the order of what stays.
 */
#include "records/pruning.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs {
namespace {

template <class T, class Drop>
void remove_where(std::vector<T>& list, Drop drop) {
  list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
}

// The value is read throughout the pass while elements are being moved, so it must not be a view
// of text held in records.
void remove_text_member(std::vector<Json>& records, std::string_view key, std::string_view value) {
  remove_where(records, [&](const Json& r) { return member_text_is(r, key, value); });
}

}  // namespace

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: -1 gives era -1,
  // and yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 March gives 0, and 29 February gives 337 + 29 - 1 = 365.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

int64_t yyyymmdd_day_number(int64_t v) { return days_from_civil(v / 10000, (v / 100) % 100, v % 100); }

namespace {

using i128 = __int128;

i128 floor_div_wide(i128 a, i128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t saturate_i64(i128 v) {
  constexpr auto lo = std::numeric_limits<int64_t>::min();
  constexpr auto hi = std::numeric_limits<int64_t>::max();
  return v < lo ? lo : v > hi ? hi : static_cast<int64_t>(v);
}

}  // namespace

// Inverse of days_from_civil, worked in 128 bits so that a large day offset cannot overflow before
// the result is saturated.
int64_t yyyymmdd_of_day_number(i128 z) {
  z += 719468;
  const i128 era = floor_div_wide(z, 146097);
  const i128 doe = z - era * 146097;
  const i128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const i128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const i128 mp = (5 * doy + 2) / 153;
  const i128 d = doy - (153 * mp + 2) / 5 + 1;
  const i128 m = mp < 10 ? mp + 3 : mp - 9;
  const i128 y = yoe + era * 400 + (m <= 2);
  return saturate_i64(y * 10000 + m * 100 + d);
}

int64_t yyyymmdd_add_days(int64_t yyyymmdd, int64_t days) {
  return yyyymmdd_of_day_number(static_cast<i128>(yyyymmdd_day_number(yyyymmdd)) + days);
}

int64_t yyyymmdd_add_months(int64_t yyyymmdd, int64_t months) {
  // Months since year 0, with January as 0. For 20240131 plus 1 month, n is 24289, giving year
  // 2024 and month 2, and the day is cut from 31 to 29.
  const i128 n = static_cast<i128>(months) + static_cast<i128>(yyyymmdd / 10000) * 12 + (yyyymmdd / 100) % 100 - 1;
  const i128 year = floor_div_wide(n, 12);
  const int month = static_cast<int>(n - year * 12) + 1;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int length = month == 2 && leap ? 29 : kDays[month - 1];
  const int64_t day = yyyymmdd % 100;
  return saturate_i64(year * 10000 + month * 100 + std::min<int64_t>(day, length));
}

int64_t utc_yyyymmdd(int64_t unix_seconds) { return yyyymmdd_of_day_number(day_index(unix_seconds)); }

void prune_quotes_before(Json& quotes, int64_t cutoff) {
  if (!quotes.is_object()) return;
  for (auto it = quotes.begin(); it != quotes.end();) {
    // An entry without a readable time counts as 0 and goes under any positive cutoff. erase
    // returns the next position, so only the other branch advances.
    if (member_int(it.value(), "quoted_at") < cutoff)
      it = quotes.erase(it);
    else
      ++it;
  }
}

bool history_entry_in_flight(const Json& entry) {
  return member_text_is(entry, "status", "sending") || member_text_is(entry, "status", "sent-unknown");
}

void remove_by_id(std::vector<Json>& records, std::string_view id) { remove_text_member(records, "id", id); }
void remove_by_asset(std::vector<Json>& records, std::string_view asset) {
  remove_text_member(records, "asset", asset);
}
void remove_by_trimmed_name(std::vector<Json>& records, std::string_view name) {
  remove_text_member(records, "name", trim_unicode_ws(name));
}

void drop_expired_until(std::vector<Json>& records, int64_t cutoff_day) {
  remove_where(records, [cutoff_day](const Json& r) {
    const auto until = member_i64(r, "until");
    return until && yyyymmdd_day_number(*until) <= cutoff_day;
  });
}

void prune_older_than_90_days(std::vector<Json>& records, int64_t now) {
  // 7,776,000 is 90 times 86,400, and a record exactly that old is dropped. The wide type keeps
  // the subtraction from overflowing.
  remove_where(records, [now](const Json& r) { return member_int(r, "at") <= static_cast<__int128>(now) - 7'776'000; });
}

void prune_day_old_times(std::vector<int64_t>& times, int64_t now) {
  // A time in the future has a negative age and stays.
  remove_where(times, [now](int64_t t) { return static_cast<__int128>(now) - t > 86'399; });
}

}  // namespace qs
