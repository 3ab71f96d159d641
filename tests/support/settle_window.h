#pragma once
// A lost payout's settle window, passed as a real one passes: within the
// UTC day its claim was counted in. A delivery's day count is given back
// only for a claim of that day, so aging the marker past the day's start
// would make a claim counted today look like yesterday's. Early in a UTC
// day the program clock is moved on past the window instead, until the
// returned guard goes.
#include <gtest/gtest.h>

#include <utime.h>

#include <ctime>
#include <filesystem>

#include "base/clock.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"

namespace qs::test {

class SettleWindowPassed {
 public:
  SettleWindowPassed() = default;
  SettleWindowPassed(const SettleWindowPassed&) = delete;
  SettleWindowPassed& operator=(const SettleWindowPassed&) = delete;
  ~SettleWindowPassed() {
    if (moved_clock_) clear_test_clock();
  }
  bool moved_clock_ = false;
};

inline constexpr std::int64_t kSecondsOfDay = 24 * 60 * 60;

// `guard` lives as long as the steps that must see the window passed.
inline void pass_settle_window(const std::filesystem::path& marker, SettleWindowPassed& guard) {
  const std::time_t now = std::time(nullptr);
  const std::int64_t age = payout::kPayoutSettleSeconds + 1;
  if (now % kSecondsOfDay >= age) {
    const std::time_t then = now - age;
    const utimbuf times{then, then};
    ASSERT_EQ(::utime(marker.c_str(), &times), 0) << marker;
  } else {
    set_test_clock_ms((static_cast<std::int64_t>(now) + age) * 1000);
    guard.moved_clock_ = true;
  }
}

}  // namespace qs::test
