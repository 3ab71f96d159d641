/*
 * Checks how policies, group lists and cleanup results are read from JSON, judged and written
 * back. Reading and judging are separate steps: read_text refuses text of the wrong shape, while
 * policy_problem and check_group_list judge values that have already been read. The tests share no
 * state, and each passes its badly shaped texts to expect_refusals, which compares the whole
 * message, line and column included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "members/member_groups.h"
#include "members/member_privacy.h"

namespace qs::members {
namespace {

struct Refusal {
  std::string text;
  std::string error;
};

// T cannot be deduced from the argument, so callers name it. A failed ASSERT leaves only this
// helper: its later cases are skipped, but the calling test carries on.
template <class T>
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    auto r = read_text<T>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
}

TEST(MemberPolicy, ReadCheckedAndWritten) {
  // The keys stand in the opposite order to the written form and `x` is unknown; neither causes a
  // refusal.
  auto p = read_text<Policy>(R"({"retention_months":12,"level":"name","x":null})");
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->level, "name");
  EXPECT_EQ(p->retention_months, 12u);
  EXPECT_FALSE(policy_problem(*p));
  EXPECT_EQ(write_policy(*p), "{\n  \"level\": \"name\",\n  \"retention_months\": 12\n}");
  EXPECT_FALSE(policy_problem(default_policy()));
  EXPECT_EQ(write_policy(default_policy()), "{\n  \"level\": \"name_last4\",\n  \"retention_months\": 6\n}");

  struct Check {
    Policy policy;
    const char* problem;
  };
  // A null problem marks a policy that must be accepted. Level names are case-sensitive, and a
  // month count is not judged by range alone: 3 passes but 1 does not.
  const std::vector<Check> checks = {
      {{"none", 3}, nullptr},
      {{"name_phone", 6}, nullptr},
      {{"NAME", 6}, "회원 정보 수집 범위가 올바르지 않습니다."},
      {{"", 6}, "회원 정보 수집 범위가 올바르지 않습니다."},
      {{"name", 0}, "회원 정보 보관 개월 수가 올바르지 않습니다."},
      {{"name", 1}, "회원 정보 보관 개월 수가 올바르지 않습니다."},
      {{"name", 24}, "회원 정보 보관 개월 수가 올바르지 않습니다."},
  };
  for (const auto& c : checks) {
    auto problem = policy_problem(c.policy);
    if (c.problem) {
      EXPECT_EQ(problem, c.problem) << c.policy.level << c.policy.retention_months;
    } else {
      EXPECT_FALSE(problem) << c.policy.level << c.policy.retention_months;
    }
  }

  // The column is that of the last character read: `-3` ends at column 37, and a missing field is
  // noticed only at the closing brace, column 16.
  expect_refusals<Policy>({
      {R"({"level":"name"})", "missing field `retention_months` at line 1 column 16"},
      {R"({"level":"name","retention_months":-3})", "invalid value: integer `-3`, expected u32 at line 1 column 37"},
      {R"({"level":"name","retention_months":6.0})",
       "invalid type: floating point `6.0`, expected u32 at line 1 column 38"},
      {R"(["name"])", "invalid length 1, expected struct Policy with 2 elements at line 1 column 8"},
  });
}

TEST(MemberGroups, ReadAndSoundness) {
  auto g = read_text<GroupList>(R"({"groups":[]})");
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g->groups.empty());
  EXPECT_TRUE(check_group_list(g->groups).ok());
  // In the array form fields go by position, so the outer array is the struct and the inner one
  // its single field.
  g = read_text<GroupList>(R"([["단골","VIP"]])");
  ASSERT_TRUE(g.ok()) << g.message();
  EXPECT_EQ(g->groups, (std::vector<std::string>{"단골", "VIP"}));

  expect_refusals<GroupList>({
      {R"({})", "missing field `groups` at line 1 column 2"},
      {R"({"groups":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 16"},
      {R"({"groups":null})", "invalid type: null, expected a sequence at line 1 column 14"},
  });

  const std::vector<std::string> twenty(20, "x");
  std::vector<std::string> distinct;
  for (int i = 0; i < 20; ++i) distinct.push_back("g" + std::to_string(i));
  struct Case {
    std::vector<std::string> groups;
    bool sound;
  };
  // Twenty distinct names pass, so `twenty` fails for its repeats, not its size. Each case needs
  // at least one name because the failure message calls front().
  const std::vector<Case> cases = {
      {distinct, true},
      {{"열두글자까지되는그룹이름"}, true},  // 12 characters, 36 bytes
      {{"열세글자는너무긴그룹이름임"}, false},
      {{""}, false},
      {{"a\tb"}, false},
      {{"a\xC2\x85"}, false},  // U+0085, a C1 control
      {{"a", "a"}, false},
      {twenty, false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_group_list(c.groups).ok(), c.sound) << c.groups.front();
  // The twenty-first distinct name crosses the limit on the count.
  distinct.push_back("g20");
  EXPECT_FALSE(check_group_list(distinct).ok());
}

TEST(MemberCleanup, ReadAndWritten) {
  // An object may leave out `error`, but the array form must spell out its null: the three-element
  // array below is refused. The writer puts the null back in either case.
  for (const char* text : {R"({"at":5,"ok":true,"redacted":3})", R"({"at":5,"ok":true,"redacted":3,"error":null})",
                           R"([5,true,3,null])"}) {
    auto c = read_text<CleanupResult>(text);
    ASSERT_TRUE(c.ok()) << text << ": " << c.message();
    EXPECT_FALSE(c->error);
    EXPECT_EQ(write_cleanup_result(*c), R"({"at":5,"ok":true,"redacted":3,"error":null})");
  }
  const CleanupResult failed{-1, false, 0, std::string(kCleanupBookUnreadable)};
  EXPECT_EQ(write_cleanup_result(failed), R"({"at":-1,"ok":false,"redacted":0,"error":"회원 장부를 읽지 못했습니다."})");

  expect_refusals<CleanupResult>({
      {R"({"at":5,"redacted":3})", "missing field `ok` at line 1 column 21"},
      {R"({"at":5,"ok":1,"redacted":3})", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
      {R"({"at":5,"ok":"true","redacted":3})", "invalid type: string \"true\", expected a boolean at line 1 column 19"},
      {R"([5,true,3])", "invalid length 3, expected struct CleanupResult with 4 elements at line 1 column 10"},
  });
}

}  // namespace
}  // namespace qs::members
