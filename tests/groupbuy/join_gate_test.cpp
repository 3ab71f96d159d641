#include "groupbuy/join_gate.h"

#include <gtest/gtest.h>

namespace qs::groupbuy {
namespace {

TEST(JoinGate, TwentyInSixtySeconds) {
  JoinGate gate;
  const int64_t t0 = 1'790'000'000;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(gate.try_admit(t0 + i)) << i;
  EXPECT_FALSE(gate.try_admit(t0 + 59));  // the first is 59 s back: still counts
  EXPECT_TRUE(gate.try_admit(t0 + 60));   // the first is 60 s back: no longer counts
  EXPECT_FALSE(gate.try_admit(t0 + 60));  // refusals are not recorded, but 20 are recent again
  EXPECT_TRUE(gate.try_admit(t0 + 61));
}

TEST(JoinGate, TwoThousandADay) {
  JoinGate gate;
  const int64_t t0 = 1'790'000'000;
  int64_t t = t0;
  for (int i = 0; i < 2000; ++i, t += 40) ASSERT_TRUE(gate.try_admit(t)) << i;
  // t0 + 80,000: all 2,000 are within the day.
  EXPECT_FALSE(gate.try_admit(t));
  EXPECT_FALSE(gate.try_admit(t0 + 86'399));
  EXPECT_TRUE(gate.try_admit(t0 + 86'400));  // the first has aged out
  EXPECT_FALSE(gate.try_admit(t0 + 86'401));
}

}  // namespace
}  // namespace qs::groupbuy
