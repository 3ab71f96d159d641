/*
 * Checks the settable clock, the conversion of Unix seconds to dates and day numbers, and the
 * local zone offset. The set time and the TZ variable both belong to the whole process, so each
 * has a fixture that puts it back after its test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/clock.h"

namespace qs {
namespace {

class TestClock : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a frozen time cannot reach later tests.
  void TearDown() override { clear_test_clock(); }
};

TEST_F(TestClock, SetAdvanceAndClear) {
  set_test_clock_ms(1'700'000'000'123);
  EXPECT_EQ(now_unix_ms(), 1'700'000'000'123);
  EXPECT_EQ(now_unix(), 1'700'000'000);
  // 123 + 1,877 ms makes exactly 2,000, so the carry must move the whole seconds by two.
  advance_test_clock_ms(1'877);
  EXPECT_EQ(now_unix_ms(), 1'700'000'002'000);
  EXPECT_EQ(now_unix(), 1'700'000'002);
  // Before 1970 whole seconds round down.
  set_test_clock_ms(-1);
  // Dividing -1 by 1000 in C++ truncates to 0, so the clock has to floor explicitly.
  EXPECT_EQ(now_unix(), -1);
  clear_test_clock();
  EXPECT_GT(now_unix(), 1'700'000'000);
  const int64_t real = now_unix_ms();
  EXPECT_LE(real, now_unix_ms());
}

TEST(Clock, UtcDates) {
  struct {
    int64_t seconds;
    int year;
    unsigned month, day;
    const char* text;
  } cases[] = {
      {0, 1970, 1, 1, "1970-01-01"},
      {86399, 1970, 1, 1, "1970-01-01"},
      {-1, 1969, 12, 31, "1969-12-31"},
      {951782400, 2000, 2, 29, "2000-02-29"},
      {1709164800, 2024, 2, 29, "2024-02-29"},
      {253402300799, 9999, 12, 31, "9999-12-31"},
  };
  for (const auto& c : cases) {
    const CivilDate d = utc_date(c.seconds);
    EXPECT_EQ(d.year, c.year) << c.seconds;
    EXPECT_EQ(d.month, c.month) << c.seconds;
    EXPECT_EQ(d.day, c.day) << c.seconds;
    EXPECT_EQ(date_text(c.seconds), c.text);
  }
}

TEST(Clock, DayIndexWithOffset) {
  EXPECT_EQ(day_index(0), 0);
  EXPECT_EQ(day_index(86399), 0);
  EXPECT_EQ(day_index(86400), 1);
  EXPECT_EQ(day_index(-1), -1);
  // 2023-12-31 15:00 UTC is already 2024-01-01 in Korea (+540 minutes).
  const int64_t t = 1704034800;
  EXPECT_EQ(date_text(t), "2023-12-31");
  EXPECT_EQ(date_text(t, 540), "2024-01-01");
  // 540 minutes are 32,400 seconds, which brings t to 1704067200, the very first second of 2024.
  EXPECT_EQ(day_index(t, 540), day_index(t) + 1);
  EXPECT_EQ(date_text(0, -1), "1969-12-31");
}

class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    // An unset TZ differs from an empty one, so it is removed again rather than set to nothing.
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    // The C library may keep the old zone until tzset reads TZ again.
    tzset();
  }
  static void use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalZone, OffsetFollowsZoneAndDaylightSaving) {
  // POSIX zone texts count hours west of UTC, so KST-9 lies east and yields +540.
  use("KST-9");
  EXPECT_EQ(local_offset_minutes(1704034800), 540);
  use("UTC0");
  EXPECT_EQ(local_offset_minutes(1704034800), 0);
  use("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(local_offset_minutes(1704034800), -300);  // January
  EXPECT_EQ(local_offset_minutes(1719792000), -240);  // July
  use("IST-5:30");
  EXPECT_EQ(local_offset_minutes(0), 330);
}

}  // namespace
}  // namespace qs
