#pragma once
// The program's clock. Tests set it; everything else reads it.
#include <cstdint>
#include <string>

namespace qs {

int64_t now_unix();     // seconds
int64_t now_unix_ms();  // milliseconds

// Test hook: a fixed time (milliseconds) until cleared.
void set_test_clock_ms(int64_t unix_ms);
void advance_test_clock_ms(int64_t delta_ms);
void clear_test_clock();

struct CivilDate {
  int year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

CivilDate utc_date(int64_t unix_seconds);
// Day number since 1970-01-01 of a moment shifted by an offset in minutes.
int64_t day_index(int64_t unix_seconds, int64_t offset_minutes = 0);
// "YYYY-MM-DD" of the UTC day (or shifted by offset_minutes).
std::string date_text(int64_t unix_seconds, int64_t offset_minutes = 0);
// Offset of the computer's local time zone at that moment, in minutes.
int64_t local_offset_minutes(int64_t unix_seconds);

}  // namespace qs
