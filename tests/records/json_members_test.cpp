/*
 * Checks how typed readers treat members of the wrong kind, and when two JSON values count as
 * equal.
 */
#include "base/json.h"
#include "records/json_members.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {


// Member e is 2^64-1: the signed reader returns nothing instead of wrapping to -1, while the
// unsigned one reads it whole. A float is never taken as an integer, even 5.0, but the integer 5
// does widen to a double.
TEST(JsonMembers, ReadingsByKind) {
  const Json v = test::parse(R"({"a":5,"b":-5,"c":5.0,"d":"5","e":18446744073709551615,"f":9223372036854775807})");
  EXPECT_EQ(member_i64(v, "a"), 5);
  EXPECT_EQ(member_i64(v, "b"), -5);
  EXPECT_EQ(member_i64(v, "c"), std::nullopt);
  EXPECT_EQ(member_i64(v, "d"), std::nullopt);
  EXPECT_EQ(member_i64(v, "e"), std::nullopt);
  EXPECT_EQ(member_i64(v, "f"), INT64_MAX);
  EXPECT_EQ(member_u64(v, "e"), UINT64_MAX);
  EXPECT_EQ(member_u64(v, "b"), std::nullopt);
  EXPECT_EQ(member_f64(v, "a"), 5.0);
  EXPECT_EQ(member_f64(v, "d"), std::nullopt);
  EXPECT_EQ(member_text(v, "d"), "5");
  // The text reader has no empty state: a number reads as "", just like an empty text.
  EXPECT_EQ(member_text(v, "a"), "");
  EXPECT_EQ(json_member(test::parse("[1]"), "a"), nullptr);
  EXPECT_EQ(member_int(test::parse("7"), "a"), 0);
}

// Number kind matters at every depth, so [1.0] differs from [1]. Array order matters, object key
// order doesn't.
TEST(JsonMembers, ValueEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"null", "null", true},       {"1", "1.0", false},          {"1", "1", true},
      {"-1", "-1", true},           {"1.5", "1.5", true},         {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"A\"", false},    {"[1,2]", "[2,1]", false},    {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false}, {R"({"a":[1.0]})", R"({"a":[1]})", false}, {"true", "1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(json_value_equals_2(test::parse(c.a), test::parse(c.b)), c.equal) << c.a << " vs " << c.b;
  // Signed and unsigned forms of one integer are the same integer.
  EXPECT_TRUE(json_value_equals_2(Json(int64_t{3}), Json(uint64_t{3})));
}

}  // namespace
}  // namespace qs
