#pragma once
// Removal rules for record lists. Each walks its list once, keeps the
// entries that pass in their order and drops the others; none stops early.
// Times are Unix seconds read as signed 64-bit whole numbers, a missing or
// malformed time counting as 0 (the epoch) unless a rule says otherwise.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs {

// Days since 1970-01-01 of a date stored as the whole number YYYYMMDD,
// taken apart arithmetically without validation (20240230 is 2024-03-01).
int64_t yyyymmdd_day_number(int64_t yyyymmdd);
// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);
// The YYYYMMDD number of the day that many days after 1970-01-01; a day
// whose number would not fit saturates at the signed 64-bit limits.
int64_t yyyymmdd_of_day_number(__int128 days);
// The YYYYMMDD day `days` after the given one (negative: before).
int64_t yyyymmdd_add_days(int64_t yyyymmdd, int64_t days);
// The same day of the month `months` later (earlier when negative), the
// month's last day when it is shorter; the date is taken apart rounding
// toward zero and the day is never raised (day 0 stays 0).
int64_t yyyymmdd_add_months(int64_t yyyymmdd, int64_t months);
// The UTC calendar date of a Unix time as YYYYMMDD.
int64_t utc_yyyymmdd(int64_t unix_seconds);

// Pending-quote map (an object of quote objects): drops quotes whose
// `quoted_at` is below the cutoff.
void prune_quotes_before(Json& quotes, int64_t cutoff);

// A creation-history entry is in flight while its send's outcome is open.
bool history_entry_in_flight(const Json& entry);

// Records whose member is a text equal to the given one go; records
// without a text member stay.
void remove_by_id(std::vector<Json>& records, std::string_view id);
void remove_by_asset(std::vector<Json>& records, std::string_view asset);
// The given name is trimmed of white space; the record's own is not.
void remove_by_trimmed_name(std::vector<Json>& records, std::string_view name);
// Drops records whose `until` (YYYYMMDD) falls on or before the cutoff day
// number; an `until` that is not a whole number never expires.
void drop_expired_until(std::vector<Json>& records, int64_t cutoff_day);
// Keeps records whose `at` is later than now minus 90 days.
void prune_older_than_90_days(std::vector<Json>& records, int64_t now);
// Keeps times at most 86,399 seconds old.
void prune_day_old_times(std::vector<int64_t>& times, int64_t now);

}  // namespace qs
