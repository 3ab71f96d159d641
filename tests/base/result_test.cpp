#include "base/result.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(Result, CarriesValueOrFailure) {
  Result<int> good = 5;
  Result<int> bad = fail("nope");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "nope");
  EXPECT_EQ(bad.value_or(7), 7);
  Status s = fail("x");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(Status{}.ok());
}

}  // namespace
}  // namespace qs
