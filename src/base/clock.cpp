// The program's clock and calendar helpers.
#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace qs {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

std::atomic<bool> g_test_clock_set{false};
std::atomic<int64_t> g_test_clock_ms{0};

int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// C++ division truncates toward zero, so an inexact negative quotient is lowered by one: second -1
// over 86400 gives 0, corrected to day -1, the day before the epoch.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

CivilDate civil_from_days(int64_t days) {
  using namespace std::chrono;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  return CivilDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day())};
}

}  // namespace

int64_t now_unix_ms() {
  // The acquire pairs with the release in set_test_clock_ms: a reader that sees the flag also sees
  // the time stored before it.
  if (g_test_clock_set.load(std::memory_order_acquire)) return g_test_clock_ms.load(std::memory_order_relaxed);
  return system_now_ms();
}

int64_t now_unix() { return floor_div(now_unix_ms(), 1000); }

void set_test_clock_ms(int64_t unix_ms) {
  g_test_clock_ms.store(unix_ms, std::memory_order_relaxed);
  g_test_clock_set.store(true, std::memory_order_release);
}

void advance_test_clock_ms(int64_t delta_ms) {
  // Advancing a clock that was not set starts it from the real time.
  if (!g_test_clock_set.load(std::memory_order_acquire)) set_test_clock_ms(system_now_ms());
  g_test_clock_ms.fetch_add(delta_ms, std::memory_order_relaxed);
}

// Only the flag drops; a later advance starts from the real time again, not from the old test
// time.
void clear_test_clock() { g_test_clock_set.store(false, std::memory_order_release); }

CivilDate utc_date(int64_t unix_seconds) { return civil_from_days(day_index(unix_seconds)); }

int64_t day_index(int64_t unix_seconds, int64_t offset_minutes) {
  // The offset is added before dividing, so the day turns at the shifted midnight: 72000 (20:00
  // UTC) at +540 minutes becomes 104400, day 1 instead of day 0.
  return floor_div(unix_seconds + 60 * offset_minutes, kSecondsPerDay);
}

std::string date_text(int64_t unix_seconds, int64_t offset_minutes) {
  const CivilDate d = civil_from_days(day_index(unix_seconds, offset_minutes));
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  return std::string(buf, static_cast<size_t>(n));
}

int64_t local_offset_minutes(int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // A moment the C library cannot convert counts as UTC. tm_gmtoff is in seconds east of UTC, the
  // sign day_index expects.
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return tm.tm_gmtoff / 60;
}

}  // namespace qs
