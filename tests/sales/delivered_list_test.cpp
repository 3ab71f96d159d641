// The delivered list ("fills.json") and the day table: what a mark claims,
// how the file is kept, and that no caller's change or cap is ever lost
// when many run at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "sales/confirmation_policy.h"
#include "sales/delivery_usage.h"
#include "sales/fills.h"
#include "sales/sales_commands.h"
#include "shop_server/server_start.h"
#include "support/data_home_test.h"
#include "support/parallel_calls.h"

namespace qs::sales {
namespace {

constexpr std::int64_t kDay = 86400;
// Unix seconds, a multiple of kDay. The test clock takes milliseconds, hence the factor 1000 where
// it is set.
constexpr std::int64_t kMonday = 1'765'756'800;  // a midnight UTC

// The list stays in memory between tests, so it is forgotten before and after each one; otherwise
// a test would see earlier marks. The clock stands at 01:00 UTC, so a stored time that was not cut
// to midnight would show.
class DeliveredList : public test::DataHomeTest {
 protected:
  void SetUp() override {
    forget_fills_for_tests();
    set_test_clock_ms((kMonday + 3600) * 1000);
  }
  void TearDown() override {
    clear_test_clock();
    forget_fills_for_tests();
  }
  Json file() { return test::parse(content("fills.json")); }
};

TEST_F(DeliveredList, MarksClaimOnceAndKeepTheFile) {
  EXPECT_FALSE(is_filled("RA"));
  EXPECT_FALSE(exists("fills.json"));
  EXPECT_EQ(mark_filled("RA").value(), true);
  EXPECT_EQ(content("fills.json"), R"({"RA":1765756800})");
  EXPECT_FALSE(exists("fills.json.tmp"));
  // A second mark does not claim again; a later day replaces the first.
  set_test_clock_ms((kMonday + kDay + 5) * 1000);
  // The value says whether this call claimed the address; false means it was already listed. The
  // day still moves on, to 1765756800 + 86400 = 1765843200.
  EXPECT_EQ(mark_filled("RA").value(), false);
  EXPECT_EQ(file()["RA"], kMonday + kDay);
  // Unmarking an absent address still writes the file, unchanged.
  std::filesystem::remove(path("fills.json"));
  // RA comes back from memory, as the file was just removed: a change writes the whole list.
  ASSERT_TRUE(unmark_filled("RZ"));
  EXPECT_EQ(file(), test::parse(R"({"RA":1765843200})"));
  ASSERT_TRUE(unmark_filled("RA"));
  EXPECT_FALSE(is_filled("RA"));
  EXPECT_EQ(content("fills.json"), "{}");
  // What another run wrote is read after a restart.
  put("fills.json", R"({"RB":86400,"RC":0})");
  // Without this the list in memory would go on answering and the new file would not be seen.
  forget_fills_for_tests();
  EXPECT_TRUE(is_filled("RB"));
  EXPECT_EQ(load_fills_for_tests().size(), 2u);
}

TEST_F(DeliveredList, AFileThatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {{"not JSON", "{oops"},
                        {"a list", "[]"},
                        {"a fractional day", R"({"RA":1.5})"},
                        {"a text day", R"({"RA":"86400"})"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("fills.json", c.content);
    forget_fills_for_tests();
    // False covers an unreadable list as well as an absent address: the last two files do name RA.
    // The difference shows in mark_filled, which gives an error instead of a value.
    EXPECT_FALSE(is_filled("RA"));
    const auto marked = mark_filled("RN");
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.message(), kUnreadableNotSaved);
    EXPECT_FALSE(unmark_filled("RA"));
    EXPECT_FALSE(is_filled("RN"));
    EXPECT_EQ(content("fills.json"), c.content);
  }
  // A folder in its place cannot be read either.
  std::filesystem::remove(path("fills.json"));
  std::filesystem::create_directory(path("fills.json"));
  forget_fills_for_tests();
  EXPECT_FALSE(mark_filled("RN"));
  EXPECT_TRUE(std::filesystem::is_directory(path("fills.json")));
  // Once it reads again, marks go on from what it holds.
  std::filesystem::remove(path("fills.json"));
  put("fills.json", R"({"RA":0})");
  // No forget call is needed: a failed read is not remembered, so the next mark reads again and
  // adds RN to RA.
  EXPECT_EQ(mark_filled("RN").value(), true);
  EXPECT_EQ(file().size(), 2u);
}

TEST_F(DeliveredList, TheFiveThousandAndFirstCutsToTheNewest) {
  // 4,500 old entries on day 0 and 500 of yesterday; today's mark is the 5,001st.
  Json start = Json::object();
  for (int i = 0; i < 4500; ++i) start["Rold" + std::to_string(i)] = 0;
  for (int i = 0; i < 500; ++i) start["Ryday" + std::to_string(i)] = kMonday - kDay;
  put("fills.json", json_write(start));
  forget_fills_for_tests();
  ASSERT_TRUE(mark_filled("Rtoday").value());
  const FillsRecord r = load_fills_for_tests();
  ASSERT_EQ(r.size(), kFillsKept);
  EXPECT_TRUE(r.contains("Rtoday"));
  int yesterday = 0;
  for (const auto& [address, day] : r) yesterday += day == kMonday - kDay ? 1 : 0;
  // Rtoday and the 500 of yesterday are all there, so what was cut came from the 4,500 entries of
  // day 0.
  EXPECT_EQ(yesterday, 500);
  EXPECT_EQ(file().size(), kFillsKept);
}

TEST_F(DeliveredList, ManyThreadsLoseNoMarkAndClaimEachAddressOnce) {
  std::atomic<int> next{0}, claims{0};
  // Eight callers mark 48 addresses between them, every address twice.
  (void)test::run_in_parallel(8, 12, [&] {
    // 8 × 12 = 96 calls draw 0 to 95; halved as integers, 0 and 1 give address 0, and 94 and 95
    // give 47.
    const int n = next++ / 2;
    if (mark_filled("R" + std::to_string(n)).value()) ++claims;
    return true;
  });
  EXPECT_EQ(claims.load(), 48);
  // Makes the count come from the file, where a mark lost to overlapping writes would be missing.
  forget_fills_for_tests();
  EXPECT_EQ(load_fills_for_tests().size(), 48u);
}

TEST_F(DeliveredList, InstallSetsTheDevFeePayer) {
  sales_subsystem().install();
  EXPECT_TRUE(shop_server::server_start_slots().devfee_payer);
  // The slots outlive the test, so the payer is taken out again for the tests that follow.
  shop_server::server_start_slots().devfee_payer = nullptr;
}

TEST_F(DeliveredList, DeliveredTransferRows) {
  const Json base = test::parse(
      R"({"category":"send","asset_name":"ART","destination":"RB","address":"RX","confirmations":2})");
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool delivered;
  };
  // The address field counts just when there is no destination. A missing or zero confirmation
  // count still means delivered, since the asset has been sent; a negative one, a conflict, does
  // not.
  const Case cases[] = {
      {"a send of the asset", [](Json&) {}, true},
      {"a receive", [](Json& r) { r["category"] = "receive"; }, false},
      {"another asset", [](Json& r) { r["asset_name"] = "ART2"; }, false},
      {"another destination though the address matches", [](Json& r) { r["address"] = "RB"; r["destination"] = "RC"; },
       false},
      {"no destination, the address matches", [](Json& r) { r.erase("destination"); r["address"] = "RB"; }, true},
      {"abandoned", [](Json& r) { r["abandoned"] = true; }, false},
      {"conflicted", [](Json& r) { r["confirmations"] = -1; }, false},
      {"unconfirmed", [](Json& r) { r["confirmations"] = 0; }, true},
      {"no count", [](Json& r) { r.erase("confirmations"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json row = base;
    c.change(row);
    EXPECT_EQ(is_delivered_transfer("ART", "RB", row), c.delivered);
  }
}

// Clears just the clock; the totals stay in the process. Tests that take quantities therefore set
// a day of their own, 40, 41 or 42 days after kMonday, and a new one needs an unused day too.
class DayTable : public test::DataHomeTest {
 protected:
  void TearDown() override { clear_test_clock(); }
  test::SubsystemShell shell_{sales_subsystem()};
  std::string run(std::string_view command, std::string_view payload) {
    const InvokeAnswer a = shell_.run(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
};

TEST_F(DayTable, TotalsTurnAtMidnightUtc) {
  // Each test day is new: earlier tests' totals belong to other days.
  const std::int64_t day = kMonday + 40 * kDay;
  set_test_clock_ms((day + kDay - 1) * 1000);  // 23:59:59
  const auto add = [](std::string_view asset, double qty) {
    ASSERT_TRUE(take_delivery_usage(asset, units_of(qty), units_of(1e9)).taken);
  };
  add("ART", 3);
  add("ART", 2.5);
  add("art", 4);
  // 3 + 2.5 = 5.5 for ART, and art is a different asset. ART is asked twice and answered once;
  // OTHER, with nothing added yet, gets 0.0 rather than being left out.
  EXPECT_EQ(run("auto_usage", R"({"assets":["ART","art","ART","OTHER"]})"), R"({"ART":5.5,"art":4.0,"OTHER":0.0})");
  set_test_clock_ms((day + kDay) * 1000);  // 00:00:00
  EXPECT_EQ(delivery_usage_today("ART").rvn(), 0);
  add("OTHER", 1);
  // Going back to the old day tells a table emptied by OTHER's addition from one that merely hides
  // another day's totals.
  set_test_clock_ms((day + kDay - 1) * 1000);
  EXPECT_EQ(delivery_usage_today("ART").rvn(), 0) << "the first addition of a new day drops the old totals";
  EXPECT_EQ(run("auto_usage", R"({"assets":[]})"), "{}");
}

TEST_F(DayTable, TakesNeverPassTheCapTogether) {
  set_test_clock_ms((kMonday + 41 * kDay) * 1000);
  std::atomic<int> taken{0};
  (void)test::run_in_parallel(8, 20, [&] {
    // 160 takes of 1 compete for 7. The check against the cap and the addition have to be one
    // step, or two callers could both see 6 and both go ahead.
    if (take_delivery_usage("CAP", units_of(1), units_of(7)).taken) ++taken;
    return true;
  });
  EXPECT_EQ(taken.load(), 7);
  EXPECT_EQ(delivery_usage_today("CAP").rvn(), 7);
  const UsageTake refused = take_delivery_usage("CAP", units_of(0.5), units_of(7));
  EXPECT_FALSE(refused.taken);
  EXPECT_EQ(refused.sent_today.rvn(), 7);
  // 7 − 1 leaves 6, room for two takes of 0.5; the third would make 7.5.
  give_back_delivery_usage("CAP", units_of(1));
  EXPECT_TRUE(take_delivery_usage("CAP", units_of(0.5), units_of(7)).taken);
  EXPECT_TRUE(take_delivery_usage("CAP", units_of(0.5), units_of(7)).taken);
  EXPECT_FALSE(take_delivery_usage("CAP", units_of(0.5), units_of(7)).taken);
}

TEST_F(DayTable, QuantitiesCountInWholeUnits) {
  set_test_clock_ms((kMonday + 42 * kDay) * 1000);
  // 0.1 and 0.2 fill a cap of 0.3 exactly, where their binary sum passes it.
  EXPECT_TRUE(take_delivery_usage("TENTHS", units_of(0.1), units_of(0.3)).taken);
  // 10,000,000 + 20,000,000 = 30,000,000 units, equal to the cap, and a take that lands on the cap
  // is allowed.
  EXPECT_TRUE(take_delivery_usage("TENTHS", units_of(0.2), units_of(0.3)).taken);
  EXPECT_EQ(delivery_usage_today("TENTHS"), units_of(0.3));
  EXPECT_EQ(run("auto_usage", R"({"assets":["TENTHS"]})"), R"({"TENTHS":0.3})");

  // 2.5 gives 250,000,000, so one whole is 100,000,000 units. Half a unit rounds away from zero in
  // both directions, 0.49 of a unit goes to 0, and numbers out of range stop at the limit instead
  // of overflowing.
  const std::pair<double, std::int64_t> cases[] = {
      {2.5, 250'000'000}, {0.000000005, 1},         {0.0000000049, 0},
      {-0.000000005, -1}, {1e30, Amount::kMaxSats}, {-1e30, -Amount::kMaxSats},
  };
  for (const auto& [number, sats] : cases) EXPECT_EQ(units_of(number).sats(), sats) << number;
}

TEST_F(DayTable, ConfirmationPolicyAndTheDirectCommands) {
  struct Case {
    const char* krw;
    const char* answer;
  };
  const char* person = R"("금액이 커서 자동으로 보내지 않습니다. 사람이 확인하고 보냅니다.")";
  // The upper limits belong to their step: 10,000 still needs 1, a hundredth more needs 3, 100,000
  // stays at 3 and 1,000,000 at 12. A negative amount falls in the lowest step.
  const Case cases[] = {
      {"10000", R"({"need":1,"auto":true,"why":"1번 확인되면 자동으로 보냅니다"})"},
      {"10000.01", R"({"need":3,"auto":true,"why":"3번 확인되면 자동으로 보냅니다"})"},
      {"100000", R"({"need":3,"auto":true,"why":"3번 확인되면 자동으로 보냅니다"})"},
      {"100001", R"({"need":12,"auto":true,"why":"12번 확인되면 자동으로 보냅니다"})"},
      {"1000000", R"({"need":12,"auto":true,"why":"12번 확인되면 자동으로 보냅니다"})"},
      {"-500", R"({"need":1,"auto":true,"why":"1번 확인되면 자동으로 보냅니다"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.krw);
    EXPECT_EQ(run("confirmation_policy", std::string(R"({"krw":)") + c.krw + "}"), c.answer);
  }
  EXPECT_EQ(run("confirmation_policy", R"({"krw":1000000.5})"),
            std::string(R"({"need":12,"auto":false,"why":)") + person + "}");
  // NaN compares false with whatever limit it meets, so it has to end on the manual side and not
  // slip into a step.
  EXPECT_EQ(confirmation_policy(std::nan("")).automatic, false);
  EXPECT_TRUE(run("confirmation_policy", R"({"krw":"10"})").starts_with("error: "));
  EXPECT_EQ(run("auto_disable", "{}"), "null");
}

}  // namespace
}  // namespace qs::sales
