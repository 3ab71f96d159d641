/*
 * Tests the attack cost figures from the parsed coin list up to the cached summary. The first
 * tests call parse_attack_costs and attack_cost_object directly with literal lists and times. The
 * SecuritySummarySim tests then drive security_summary through a simulated HTTP source and a test
 * clock, counting requests to see when the cache is used and when a fetch is made. The cache and
 * the clock outlive a single test, so the fixture resets both.
 */
#include "chain/chain_security.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "support/answer_json.h"
#include "support/outside_sims.h"
#include "support/json_text.h"

namespace qs::chain {
namespace {

using test::parse;

// Five entries of which three are usable: 500, the chain's own 100 and another 100. One cost is
// higher than the chain's, which gives rank 2 of 3. The text cost 900 would push the rank to 3 if
// it were counted.
const std::string kCoins =
    R"([{"symbol":"BTC","attack_hourly_cost":500.0,"hash_rate":1e20},)"
    R"({"symbol":"RVN","attack_hourly_cost":100,"hash_rate":4.5e12,"market_cap":2.5e8,"network_vs_rentable_ratio":0.8},)"
    R"({"symbol":"OTH","attack_hourly_cost":100.0,"hash_rate":1},)"
    R"({"symbol":"TXT","attack_hourly_cost":"900","hash_rate":1},)"
    R"({"symbol":"NEG","attack_hourly_cost":-1,"hash_rate":1}])";

// The time is inserted as raw JSON, so callers bring their own quotes. That lets a test pass a
// bare number where a string is expected.
std::string list_at(const std::string& last_updated, const std::string& coins = kCoins) {
  return R"({"last_updated":)" + last_updated + R"(,"coins":)" + coins + "}";
}

// 2024-03-05T10:20:30Z
constexpr std::int64_t kT = 1709634030;

TEST(AttackCostList, ReadsTheListTime) {
  struct Case {
    const char* text;
    std::int64_t as_of;  // -1: refused
  };
  // Seconds may be missing and count as 0, so 10:20 is kT - 30. Fractions are dropped, and
  // surrounding blanks and trailing Z letters are tolerated, but a numeric offset is refused, even
  // +00:00. Second 60 is accepted and carries over: 23:59:60 on 1 January gives 1704153600, which
  // is midnight of 2 January. Days are checked against the month and leap year, so 29 February
  // passes in 2024 and fails in 2023.
  const Case cases[] = {
      {R"("2024-03-05T10:20:30Z")", kT},
      {R"("2024-03-05T10:20")", kT - 30},
      {R"("2024-03-05 10:20:30.123Z")", kT},
      {R"("  2024-03-05T10:20:30ZZ ")", kT},
      {R"("+2024-3-5T10:20:30")", kT},
      {R"("2024-02-29T00:00:00Z")", 1709164800},
      {R"("2024-01-01T23:59:60Z")", 1704153600},
      {R"("2024-03-05T10:20:30+00:00")", -1},
      {R"("2024-03-05T10:20:30.5+00")", -1},
      {R"("2024-03-05T10:20:30.5x")", -1},
      {R"("2023-02-29T00:00:00Z")", -1},
      {R"("1969-12-31T23:59:59Z")", -1},
      {R"("2201-01-01T00:00:00Z")", -1},
      {R"("2024-03-05")", -1},
      {R"("2024-03-05T10")", -1},
      {R"("2024-03-05T10:20:30:00")", -1},
      {R"("2024-03-05T24:00")", -1},
      {R"("2024-03-05T10:60")", -1},
      {R"("2024-03-05T10:20:61")", -1},
      {R"("2024-03-05T:20")", -1},
      {R"("2024--03-05T10:20")", -1},
      {R"("2024-03-+T10:20")", -1},
      {R"("2024-04-31T10:20")", -1},
      {"1709634030", -1},
  };
  for (const auto& c : cases) {
    const auto cost = parse_attack_costs(parse(list_at(c.text)));
    // Negative works as the marker for refusal because times before 1970 are themselves refused,
    // so no accepted row can need a negative value.
    if (c.as_of < 0) {
      EXPECT_FALSE(cost) << c.text;
    } else {
      ASSERT_TRUE(cost) << c.text;
      EXPECT_EQ(cost->as_of, c.as_of) << c.text;
    }
  }
}

TEST(AttackCostList, RankCountsOnlyUsableHigherCosts) {
  const auto cost = parse_attack_costs(parse(list_at(R"("2024-03-05T10:20:30Z")")));
  ASSERT_TRUE(cost);
  // The rank is one more than the number of strictly higher costs, so coins with equal costs share
  // a rank.
  EXPECT_EQ(cost->rank, 2u);        // only 500 is higher; the other 100 does not lower it
  EXPECT_EQ(cost->coin_count, 3u);  // a text cost and a negative one are not counted
  EXPECT_EQ(cost->attack_cost, 100.0);
  EXPECT_EQ(cost->hash_rate, 4.5e12);
  EXPECT_EQ(cost->market_cap, 2.5e8);
  EXPECT_EQ(cost->network_vs_rentable, 0.8);
}

TEST(AttackCostList, TheChainEntryMustBeUsable) {
  // Each list lacks a usable chain entry in its own way: zero hash rate, negative cost, cost as
  // text, no hash rate, symbol in the wrong case, no entries, and an object in place of the array.
  const char* refused[] = {
      R"([{"symbol":"RVN","attack_hourly_cost":10,"hash_rate":0}])",
      R"([{"symbol":"RVN","attack_hourly_cost":-1,"hash_rate":5}])",
      R"([{"symbol":"RVN","attack_hourly_cost":"10","hash_rate":5}])",
      R"([{"symbol":"RVN","attack_hourly_cost":10}])",
      R"([{"symbol":"rvn","attack_hourly_cost":10,"hash_rate":5}])",
      R"([])",
      R"({"RVN":{}})",
  };
  // The time used here is a valid one without seconds, so a refusal can only come from the coins.
  for (const char* coins : refused) EXPECT_FALSE(parse_attack_costs(parse(list_at(R"("2024-03-05T10:20")", coins)))) << coins;

  // The first "RVN" entry counts; unusable optional figures become absent.
  const auto cost = parse_attack_costs(parse(list_at(
      R"("2024-03-05T10:20")",
      R"([{"symbol":"RVN","attack_hourly_cost":7,"hash_rate":5,"market_cap":-3,"network_vs_rentable_ratio":"1"},)"
      R"({"symbol":"RVN","attack_hourly_cost":9,"hash_rate":5}])")));
  ASSERT_TRUE(cost);
  EXPECT_EQ(cost->attack_cost, 7.0);
  // The second "RVN" entry is not used for the figures but still takes part in the ranking: its 9
  // is higher than 7, hence rank 2.
  EXPECT_EQ(cost->rank, 2u);
  EXPECT_FALSE(cost->market_cap);
  EXPECT_FALSE(cost->network_vs_rentable);
  // Without "last_updated" the list is refused, although its coin entry is usable.
  EXPECT_FALSE(parse_attack_costs(parse(R"({"coins":[{"symbol":"RVN","attack_hourly_cost":7,"hash_rate":5}]})")));
}

TEST(AttackCostObject, FormAndAgeThresholds) {
  AttackCost c;
  c.attack_cost = 100;
  c.hash_rate = 4.5e12;
  c.market_cap = 2.5e8;
  c.as_of = 1'000'000;
  c.rank = 2;
  c.coin_count = 3;
  // The age is the second argument minus as_of, here exactly 86400 seconds, which still counts as
  // "ok". The third argument only becomes fetched_at. network_vs_rentable was left unset above and
  // so appears as a null "nicehash_ratio".
  EXPECT_EQ(json_write(qs::test::answer_json(attack_cost_object(c, 1'000'000 + 86400, 1'000'100, false))),
            R"({"status":"ok","attack_cost_usd_hour":100.0,"hashrate_hs":4500000000000.0,"market_cap_usd":250000000.0,)"
            R"("nicehash_ratio":null,"rank":2,"coin_count":3,"as_of":1000000,"fetched_at":1000100,)"
            R"("refresh_failed":false,"source":"crypto51"})");
  // Both limits are inclusive: 86400 is the last "ok" age and 259200 the last "stale" one. A list
  // dated 50 seconds in the future has a negative age and is "ok".
  const std::pair<std::int64_t, const char*> ages[] = {
      {-50, "ok"}, {86401, "stale"}, {259200, "stale"}, {259201, "very_stale"}};
  for (const auto& [age, status] : ages)
    EXPECT_EQ(qs::test::answer_json(attack_cost_object(c, c.as_of + age, 0, true))["status"], status) << age;
}

// The simulator is shared by the tests, so each one starts by clearing its faults, loading the
// good list and emptying the cache. A new test must set its own time with at() before it asks for
// a summary.
class SecuritySummarySim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim().ok());
    sim().use();
    sim().clear_faults();
    sim().set(R"({"coins":)" + list_at(R"("2024-03-05T10:20:30Z")") + "}");
    reset_attack_cost_cache_for_tests();
  }
  void TearDown() override {
    // Without this a fixed time would stay in force for later tests in the same process.
    clear_test_clock();
    reset_attack_cost_cache_for_tests();
  }
  static test::ExplorerSim& sim() { return test::ExplorerSim::get(); }
  static void at(std::int64_t unix_seconds) { set_test_clock_ms(unix_seconds * 1000); }
  // A running total for the shared simulator, so tests compare it with a value taken at their
  // start.
  static int fetches() { return sim().count("/coins.json"); }
};

TEST_F(SecuritySummarySim, FetchesAtMostOncePerSevenMinutes) {
  const int before = fetches();
  at(kT);
  Json s = qs::test::answer_json(security_summary());
  EXPECT_EQ(s["status"], "ok");
  EXPECT_EQ(s["fetched_at"], kT);
  EXPECT_EQ(s["rank"], 2);
  EXPECT_EQ(fetches(), before + 1);
  const Json asked = sim().requests().back();
  EXPECT_EQ(asked["method"], "GET");
  EXPECT_EQ(asked["accept"], "application/json");
  EXPECT_EQ(asked["user_agent"], "Quillstone-desktop chain-info (read-only)");

  // The cached figures last 420 seconds: at 419 no request goes out and fetched_at stays at kT, at
  // 420 a new fetch is made.
  at(kT + 419);
  s = qs::test::answer_json(security_summary());
  EXPECT_EQ(fetches(), before + 1);
  EXPECT_EQ(s["fetched_at"], kT);
  at(kT + 420);
  s = qs::test::answer_json(security_summary());
  EXPECT_EQ(fetches(), before + 2);
  EXPECT_EQ(s["fetched_at"], kT + 420);
  EXPECT_EQ(s["refresh_failed"], false);
}

TEST_F(SecuritySummarySim, FailedRefreshKeepsOldFiguresAndWaitsAMinute) {
  at(kT);
  ASSERT_EQ(qs::test::answer_json(security_summary())["status"], "ok");
  // The fault covers a single request, so the next fetch after the failed one succeeds without
  // further setup.
  sim().set(R"({"fault":{"prefix":"/coins.json","kind":"status","status":500,"count":1}})");
  const int before = fetches();

  at(kT + 90000);
  Json s = qs::test::answer_json(security_summary());
  EXPECT_EQ(fetches(), before + 1);
  EXPECT_EQ(s["refresh_failed"], true);
  EXPECT_EQ(s["fetched_at"], kT);
  EXPECT_EQ(s["status"], "stale");  // worked out from the present time

  // After a failure the wait is 60 seconds, counted from the failed attempt at kT + 90000. At
  // 90059 the old answer is repeated, still marked as failed, and at 90060 the source is asked
  // again.
  at(kT + 90059);
  s = qs::test::answer_json(security_summary());
  EXPECT_EQ(fetches(), before + 1);
  EXPECT_EQ(s["refresh_failed"], true);

  at(kT + 90060);
  s = qs::test::answer_json(security_summary());
  EXPECT_EQ(fetches(), before + 2);
  EXPECT_EQ(s["refresh_failed"], false);
  EXPECT_EQ(s["fetched_at"], kT + 90060);
}

TEST_F(SecuritySummarySim, NothingEverFetchedGivesNoData) {
  // A list whose chain entry is unusable counts as a failed fetch.
  sim().set(R"({"coins":)" +
            list_at(R"("2024-03-05T10:20:30Z")", R"([{"symbol":"RVN","attack_hourly_cost":1,"hash_rate":0}])") + "}");
  const int before = fetches();
  at(kT);
  EXPECT_EQ(json_write(qs::test::answer_json(security_summary())), R"({"status":"no_data"})");
  // The one-minute wait also holds when there are no old figures to show, so this second call adds
  // no request.
  at(kT + 59);
  EXPECT_EQ(json_write(qs::test::answer_json(security_summary())), R"({"status":"no_data"})");
  EXPECT_EQ(fetches(), before + 1);

  sim().set(R"({"coins":)" + list_at(R"("2024-03-05T10:20:30Z")") + "}");
  at(kT + 60);
  EXPECT_EQ(qs::test::answer_json(security_summary())["status"], "ok");
  EXPECT_EQ(fetches(), before + 2);
}

TEST_F(SecuritySummarySim, UnreadableAnswersAreFailures) {
  const std::string good = list_at(R"("2024-03-05T10:20:30Z")");
  // Builds a fault that answers with the given status and body, so a readable list can be sent
  // under a wrong status or in a damaged form.
  auto body_fault = [](long status, std::string body) {
    Json f = Json::object();
    f["prefix"] = "/coins.json";
    f["kind"] = "body";
    f["status"] = status;
    f["body"] = std::move(body);
    f["count"] = 1;
    return f;
  };
  const Json faults[] = {
      parse(R"({"prefix":"/coins.json","kind":"html","status":200,"count":1})"),
      body_fault(302, good),                                      // redirects are not followed
      body_fault(200, std::string(1'000'000, ' ') + good),       // larger than the cap
      body_fault(200, good.substr(0, good.size() - 1)),           // cut short
  };
  std::int64_t now = kT;
  for (const Json& f : faults) {
    // Emptying the cache before each fault keeps a previous failure's wait from suppressing the
    // fetch, and leaves no older figures that could hide a "no_data" result.
    reset_attack_cost_cache_for_tests();
    Json config = Json::object();
    config["fault"] = f;
    sim().set(json_write(config));
    at(now += 1000);
    EXPECT_EQ(qs::test::answer_json(security_summary())["status"], "no_data") << json_write(f).substr(0, 80);
  }
  // The same list, unpadded, is read.
  reset_attack_cost_cache_for_tests();
  // A thousand leading spaces are accepted, which shows that the padded case above failed because
  // of its size and not because of the blanks.
  Json config = Json::object();
  config["fault"] = body_fault(200, std::string(1000, ' ') + good);
  sim().set(json_write(config));
  at(now += 1000);
  EXPECT_EQ(qs::test::answer_json(security_summary())["rank"], 2);
}

}  // namespace
}  // namespace qs::chain
