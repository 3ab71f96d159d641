/*
 * Checks when member data becomes due for removal, what a removal wipes, and how a run reports
 * itself. The tests call redact_stale_members with a chosen time and number of months, or
 * run_member_privacy_cleanup, which takes the months from the policy and writes its outcome to
 * member_privacy_cleanup.json. The last test starts the background task under a test clock and
 * moves that clock forward. The book, its backup and the ticket file are compared afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "members/member_cleanup.h"
#include "members/member_view.h"
#include "members/members_commands.h"
#include "support/data_home_test.h"
#include "support/waiting.h"

namespace qs::members {
namespace {

using qs::test::parse;

// Noon UTC of a day.
int64_t noon(int y, int m, int d) {
  // Counts days with years that start in March, so the leap day falls at the end of a year. For
  // 1970-01-01: yy 1969, era 4, yoe 369, doy 306, and the sum less 719468 is 0. The division by
  // 400 needs a year that is not negative.
  const int64_t days = [&] {
    const int yy = y - (m <= 2);
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  }();
  return days * 86'400 + 43'200;
}

class MemberDataCleanup : public qs::test::DataHomeTest {
 protected:
  // Fills the personal fields and splices rest in as raw JSON members. The comma depends on rest,
  // since an empty one would leave invalid JSON.
  std::string record(const std::string& asset, const std::string& rest) {
    return R"({"asset":")" + asset + R"(","name":"이름","phone":"5678","note":"n","memos":[{"at":1}],)" +
           R"("groups":["VIP"],"extra":{"birth_year":1990,"consent_at":7,"consent_version":"member-privacy-v4"})" +
           (rest.empty() ? "" : ",") + rest + "}";
  }
  Json book() const { return parse(content("passes.json"))["passes"]; }
};

TEST_F(MemberDataCleanup, DueDatesByKindAndActivity) {
  struct Case {
    const char* label;
    std::string rest;
    uint32_t months;
    int64_t now;
    bool redacted;
  };
  const int64_t jan10 = noon(2025, 1, 10);
  // A period pass is due on the day its end plus the months is reached: 2025-01-31 plus 6 is
  // 07-31, and 11-30 plus 3 is cut to 02-28. A punch pass counts from its last visit, and a record
  // without a kind from its last activity. Frozen passes and those with no activity are never due
  // here.
  const std::vector<Case> cases = {
      {"period, 6 months after 01-31, on 07-31", R"("kind":"period","expires":20250131)", 6, noon(2025, 7, 31), true},
      {"period, the day before", R"("kind":"period","expires":20250131)", 6, noon(2025, 7, 30), false},
      {"period 11-30 + 3 is 02-28", R"("kind":"period","expires":20241130)", 3, noon(2025, 2, 28), true},
      {"period 11-30 + 3, a day early", R"("kind":"period","expires":20241130)", 3, noon(2025, 2, 27), false},
      {"punch from its last visit", R"("kind":"punch","expires":20000101,"visits":[)" + std::to_string(jan10) + "]",
       3, noon(2025, 4, 10), true},
      {"punch a day early", R"("kind":"punch","visits":[)" + std::to_string(jan10) + "]", 3, noon(2025, 4, 9), false},
      {"period in the future", R"("kind":"period","expires":20991231,"updated":1)", 3, noon(2025, 4, 9), false},
      {"frozen", R"("kind":"period","expires":20200101,"frozen_at":20200101)", 3, noon(2025, 4, 9), false},
      {"no activity at all", R"("kind":"punch")", 3, noon(2025, 4, 9), false},
      {"no kind: from activity", R"("expires":20991231,"updated":)" + std::to_string(jan10), 3, noon(2025, 4, 10), true},
  };
  for (const Case& c : cases) {
    put("passes.json", R"({"passes":[)" + record("A", c.rest) + "]}");
    auto r = redact_stale_members(c.now, c.months);
    ASSERT_TRUE(r.ok()) << c.label << r.message();
    EXPECT_EQ(*r, c.redacted ? 1u : 0u) << c.label;
    EXPECT_EQ(book()[0].contains("redacted"), c.redacted) << c.label;
  }
  // Four months is not an accepted retention time, so the call fails whatever the book holds.
  EXPECT_EQ(redact_stale_members(0, 4).message(), "회원 정보 보관 개월 수가 올바르지 않습니다.");
}

TEST_F(MemberDataCleanup, RedactionWipesEveryCopy) {
  put("passes.json", R"({"passes":[)" + record("TICKET22", R"("kind":"period","expires":20200101)") + "," +
                         record("OLD", R"("kind":"period","expires":20200101,"redacted":true,"redacted_at":5)") + "]}");
  put("passes.json.bak", content("passes.json"));
  put("tickets.json", R"({"tickets":[{"code":"TICKET22","name":"이름"},{"code":"OLD","name":"옛"},{"code":"X","name":"그대로"}]})");
  auto r = redact_stale_members(noon(2025, 1, 1), 6);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(*r, 1u);
  const Json a = book()[0];
  // The consent time and version stay as proof while birth_year goes; kind and expires are not
  // personal and remain.
  EXPECT_EQ(json_write(a),
            R"({"asset":"TICKET22","name":"","phone":"","note":"","memos":[],"groups":[],)"
            R"("extra":{"consent_at":7,"consent_version":"member-privacy-v4"},"kind":"period","expires":20200101,)"
            R"("redacted":true,"redacted_at":)" + std::to_string(noon(2025, 1, 1)) + "}");
  // A member redacted earlier keeps the first time stamp and is not counted again.
  EXPECT_EQ(book()[1]["redacted_at"], 5);
  EXPECT_EQ(content("passes.json.bak"), content("passes.json"));
  const Json tickets = parse(content("tickets.json"))["tickets"];
  EXPECT_FALSE(tickets[0].contains("name"));
  // The OLD record was redacted before this run, yet its ticket still loses the name.
  EXPECT_FALSE(tickets[1].contains("name"));
  EXPECT_EQ(tickets[2]["name"], "그대로");
  EXPECT_FALSE(member_card_json(a, 20250101).contains("age"));
}

TEST_F(MemberDataCleanup, RunsRecordTheirOutcomeCompact) {
  EXPECT_FALSE(exists("passes.json"));
  CleanupResult r = run_member_privacy_cleanup(100);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(content("member_privacy_cleanup.json"), R"({"at":100,"ok":true,"redacted":0,"error":null})");
  EXPECT_FALSE(exists("passes.json"));

  put("passes.json", "{broken");
  // The error kind tells an unreadable book from other failures; the run below turns it into a
  // recorded outcome.
  EXPECT_EQ(redact_stale_members(101, 6).error_kind(), ErrorKind::UnreadableNotSaved);
  run_member_privacy_cleanup(101);
  EXPECT_EQ(content("member_privacy_cleanup.json"),
            R"({"at":101,"ok":false,"redacted":0,"error":"회원 장부를 읽지 못했습니다."})");
  EXPECT_EQ(content("passes.json"), "{broken");

  put("member_privacy.json", R"({"level":"name"})");
  // The book is still broken here, so getting the policy error shows that the policy is read
  // before the book.
  run_member_privacy_cleanup(102);
  EXPECT_EQ(content("member_privacy_cleanup.json"),
            R"({"at":102,"ok":false,"redacted":0,"error":"회원 정보 설정 파일이 손상되었습니다."})");

  std::filesystem::remove(path("member_privacy.json"));
  put("passes.json", R"({"passes":[{"asset":"A","kind":"period","expires":20200101,"name":"x"}]})");
  put("tickets.json", "[]");  // the ticket book's own failure after the book was saved
  r = run_member_privacy_cleanup(noon(2025, 1, 1));
  EXPECT_FALSE(r.ok);
  // The count stays 0 because the run failed at the tickets, although the book already carries the
  // redaction.
  EXPECT_EQ(r.redacted, 0u);
  EXPECT_EQ(parse(content("member_privacy_cleanup.json"))["error"], "정리 중 오류가 났습니다.");
  EXPECT_EQ(book()[0]["redacted"], true);
}

TEST_F(MemberDataCleanup, TaskRunsAtStartAndAgainADayLater) {
  // Set before the task starts, since its first run stamps the outcome with this clock.
  set_test_clock_ms(noon(2025, 1, 1) * 1000);
  set_cleanup_period_for_tests(std::chrono::milliseconds(100));
  start_member_privacy_cleanup_task();
  ASSERT_TRUE(qs::test::eventually([&] { return exists("member_privacy_cleanup.json"); }));
  EXPECT_EQ(parse(content("member_privacy_cleanup.json"))["at"], noon(2025, 1, 1));
  put("passes.json", R"({"passes":[{"asset":"A","kind":"period","expires":20250101,"name":"x"}]})");
  // The pass ended on 2025-01-01 and is due after the default 6 months, on 07-01. 200 days lead to
  // 07-20, past that date.
  advance_test_clock_ms(86'400'000LL * 200);
  ASSERT_TRUE(qs::test::eventually([&] { return parse(content("member_privacy_cleanup.json"))["redacted"] == 1; }));
  // The task stops before the clock is cleared, so no later run can use the real time.
  stop_cleanup_task_for_tests();
  clear_test_clock();
  EXPECT_EQ(book()[0]["name"], "");
}

}  // namespace
}  // namespace qs::members
