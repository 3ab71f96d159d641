// The mining page's figures: the income tally and the earnings estimate as
// tables, then the commands against the simulated node and the price
// stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "home/paths.h"
#include "mining/mining_commands.h"
#include "mining/mining_figures.h"
#include "support/data_home_test.h"
#include "support/node_sim_env.h"
#include "support/price_sim.h"

namespace qs::mining {
namespace {

// A null label leaves the key out of the row entirely instead of writing a null, so a test row can
// stand for a listing entry that carries no label at all. Confirmations and address are fixed
// because the tally's choices are tested through category, label, time and amount.
Json entry(const char* category, Json label, Json time, Json amount) {
  Json e = {{"category", category}, {"time", std::move(time)}, {"amount", std::move(amount)},
            {"confirmations", 3}, {"address", "RMine"}};
  if (!label.is_null()) e["label"] = std::move(label);
  return e;
}

TEST(MiningIncomeTally, WhatCountsAndWhen) {
  // The clock is handed to the tally, so the window can be worked out by hand: one day back from
  // 1,000,000 is 913,600. The "generate" row at 800,000 falls outside it, while the rows at now -
  // 10 and now - 5 fall inside.
  const int64_t now = 1'000'000;
  Json list = Json::array({
      entry("receive", "mining", now - 10, 1.5),
      entry("receive", "Mining", now - 10, 100),
      entry("send", "mining", now - 10, 100),
      entry("orphan", nullptr, now - 10, 100),
      entry("immature", nullptr, now - 5, 2),
      entry("generate", "x", now - 200'000, 4),
      entry("receive", "mining", 1.5, 8),
  });
  // This row has no amount, confirmations or address. It still counts as an entry, adds 0 to the
  // total and shows null for the two other values.
  list.push_back({{"category", "receive"}, {"label", "mining"}, {"time", now}});
  MiningIncome one_day = tally_mining_income(list, 1, now);
  // The three are the lower-case "mining" receipt (1.5), the immature row (2) and the row without
  // an amount (0), 3.5 in total. "Mining" with a capital, the send and the orphan stay out
  // whatever their time, which is why their amounts are a conspicuous 100.
  EXPECT_EQ(one_day.count, 3u);
  EXPECT_EQ(one_day.total_rvn, *amount_from_rvn(3.5));
  EXPECT_EQ(one_day.last, now);
  // The newest first.
  EXPECT_EQ(json_write(record_json(one_day.recent.front())),
            R"({"time":1000000,"amount":0.0,"confirmations":null,"address":null})");
  ASSERT_EQ(one_day.recent.size(), 3u);
  EXPECT_EQ(one_day.recent[1].time, now - 5);
  EXPECT_EQ(one_day.recent[2].time, now - 10);
  // A window of 100,000 days reaches back past time zero, so the old "generate" row (4) and the
  // row whose time is the fraction 1.5 (8) come in too: 3.5 + 4 + 8 = 15.5.
  MiningIncome all = tally_mining_income(list, 100'000, now);
  EXPECT_EQ(all.count, 5u);
  EXPECT_EQ(all.total_rvn, *amount_from_rvn(15.5));
  // A negative number of days puts the start of the window in the future, so nothing qualifies and
  // last is null, not 0. The tally is given no price, hence the null total_krw; the mining_income
  // command is where a value appears.
  const MiningIncome none = tally_mining_income(list, -1, now);
  EXPECT_EQ(json_write(record_json(none)),
            R"({"days":-1,"total_rvn":0.0,"total_krw":null,"count":0,"last":null,"recent":[]})");
  EXPECT_EQ(tally_mining_income(Json::object(), 5, now).count, 0u);
  Json many = Json::array();
  // Times run upward from now - 100 to now - 76, oldest first, so the recent list has to be
  // ordered by time and cannot just keep the listing's order.
  for (int i = 0; i < 25; ++i) many.push_back(entry("generate", nullptr, now - 100 + i, 1));
  const MiningIncome capped = tally_mining_income(many, 1, now);
  // The limit of 20 applies to the recent list alone; count still covers all 25 rows. The 20 kept
  // run from now - 76 down to now - 95.
  EXPECT_EQ(capped.count, 25u);
  EXPECT_EQ(capped.recent.size(), 20u);
  EXPECT_EQ(capped.last, now - 76);
  // The 20 newest, newest first.
  EXPECT_EQ(capped.recent.front().time, now - 76);
  EXPECT_EQ(capped.recent.back().time, now - 95);
  // Turning these day counts into seconds would overflow 64 bits. The lowest value has to behave
  // like any negative period and the highest like an unlimited one.
  EXPECT_EQ(tally_mining_income(list, INT64_MIN, now).count, 0u);
  EXPECT_EQ(tally_mining_income(list, INT64_MAX, now).count, 5u);
}

TEST(MiningEstimate, WorkedExampleAndHalvings) {
  // By hand: 30 MH/s of 3,000,000,000,000 H/s is a share of 0.00001. 1440 blocks a day at 2500 RVN
  // give 36 RVN, worth 1080 at a price of 30. 150 W for 24 hours is 3.6 kWh, about 432 at 120
  // each, which leaves 648. A solo block takes 1 / (1440 × 0.00001), about 69.4 days.
  const Json r = record_json(estimate_mining(30, 150, 120, 3'000'000'000'000, 3'000'000, 30));
  // The text is compared digit for digit, so the order of the floating-point steps matters:
  // 431.99999999999994 is what the present order yields, and an algebraically equal rewrite may
  // print 432.0 and fail.
  EXPECT_EQ(json_write(r),
            R"({"height":3000000,"halvings":1,"block_reward":2500.0,"network_hps":3000000000000.0,"share":0.00001,)"
            R"("share_ppm":10.0,"rvn_per_day":36.0,"income_krw":1080.0,"power_krw":431.99999999999994,)"
            R"("net_krw":648.0,"profitable":true,"contribution":{"already":"노드를 켜 두신 것만으로 이미 기여하고 )"
            R"(계십니다. 거래를 스스로 검증하고 이웃에게 전파합니다.","hash_note":"채굴을 켜면 네트워크 해시의 약 10.0 )"
            R"(백만분율을 보탭니다.","solo_vs_pool":"풀에 붙으면 해시는 보태지만 블록에 어떤 거래를 담을지는 풀이 )"
            R"(정합니다. 탈중앙에 온전히 보태려면 자기 노드에 대고 캐는 솔로여야 합니다.",)"
            R"("solo_days_per_block":69.44444444444444,"solo_block_krw":75000.0}})");
  struct Case {
    int64_t height;
    int64_t halvings;
    double reward;
  };
  // The reward halves each 2,100,000 blocks, and the table sits on both sides of the first
  // boundary. Height 63 × 2,100,000 shows that the reward is a fraction far below 1 and not cut to
  // zero, and a negative height is treated as no halving.
  for (const Case& c : std::vector<Case>{{2'099'999, 0, 5000}, {2'100'000, 1, 2500}, {4'200'000, 2, 1250},
                                         {63LL * 2'100'000, 63, 5000 / std::pow(2.0, 63)}, {-5, 0, 5000}}) {
    const MiningReality m = estimate_mining(30, 150, 120, 3e12, c.height, 30);
    EXPECT_EQ(m.halvings, c.halvings) << c.height;
    EXPECT_EQ(m.block_reward, c.reward) << c.height;
  }
  // With no hash power the days per block would be a division by zero, so the field stays empty.
  // The running cost remains, 0.1 kW × 24 × 100 = 240, so the result is a loss.
  const MiningReality idle = estimate_mining(0, 100, 100, 3e12, 0, 0);
  EXPECT_FALSE(idle.contribution.solo_days_per_block);
  EXPECT_EQ(idle.contribution.hash_note, "채굴을 켜면 네트워크 해시의 약 0.0 백만분율을 보탭니다.");
  EXPECT_FALSE(idle.profitable);
  // The share is 10.25 parts per million and the note shows one decimal, 10.2. Formatting that
  // rounds halves up would print 10.3.
  EXPECT_EQ(estimate_mining(10.25, 0, 0, 1e6 * 1e6, 0, 0).contribution.hash_note,
            "채굴을 켜면 네트워크 해시의 약 10.2 백만분율을 보탭니다.");
  // Negative watts are not clamped; the cost is the mirror image of the positive case.
  EXPECT_EQ(estimate_mining(30, -150, 120, 3e12, 0, 30).power_krw, -431.99999999999994);
  // A test chain measures its network far below one card: the card's part
  // is the whole network, every block of the day.
  const MiningReality test_chain = estimate_mining(30, 150, 120, 0.29, 100, 30);
  // Uncapped, 30,000,000 H/s over 0.29 H/s would be a share of about a hundred million.
  EXPECT_EQ(test_chain.share, 1.0);
  EXPECT_EQ(test_chain.share_ppm, 1'000'000.0);
  EXPECT_EQ(test_chain.rvn_per_day, 5000.0 * 1440);
  EXPECT_EQ(test_chain.contribution.solo_days_per_block, 1.0 / 1440);
}

// Runs the mining commands with the node and the price services both simulated, so a test scripts
// what each side answers and reads the command's JSON.
class MiningNode : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    ASSERT_TRUE(test::PriceSim::get().ok());
    test::PriceSim::get().reset();
    prices::set_price_services(test::PriceSim::get().services(std::chrono::milliseconds(1500)));
    prices::clear_fx_cache_for_tests();
  }
  void TearDown() override { prices::clear_fx_cache_for_tests(); }
  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return shell_.run_json(command, std::move(payload));
  }
  // The result is JSON text spliced in behind its key, so the caller has to pass one complete JSON
  // value.
  void node_answers(const std::string& method, const std::string& result_json) {
    env_->node.fault("result", method, 0, 1, "\"result\":" + result_json);
  }
  // Gives the shop a dollar currency and quotes one price at three exchanges. The text goes in
  // quoted for two of them and bare for the third, so it has to be spelled as a JSON number.
  void dollar_shop_at(const std::string& price) {
    std::ofstream(app_home_path("shop.json")) << R"({"currency":"usd"})";
    test::PriceSim::get().set(R"({"tickers":{"binance":{"price":")" + price + R"(","volume":"5000"},"okx":{"price":")" +
                              price + R"(","volume":"5000"},"upbit_usdt":{"price":)" + price + R"(,"volume":5000}}})");
  }
  test::SubsystemShell shell_{mining_subsystem()};
};

TEST_F(MiningNode, StatusRealityIncomeAndAddress) {
  node_answers("getmininginfo", R"({"blocks":7,"difficulty":1.5,"networkhashps":3000000000000})");
  EXPECT_EQ(json_write(run("mining_status").value), R"({"blocks":7,"difficulty":1.5,"network_hps":3000000000000,"errors":null})");

  dollar_shop_at("30");
  node_answers("getmininginfo", R"({"networkhashps":3000000000000})");
  node_answers("getblockchaininfo", R"({"blocks":3000000})");
  // The same inputs as the worked example, now with price, height and network speed fetched by the
  // command. income_krw is 36 × 30 = 1080 with the shop set to dollars: the value is in the shop's
  // currency despite its name.
  const InvokeAnswer reality = run("mining_reality", Json{{"hashrateMh", 30}, {"watts", 150}, {"krwPerKwh", 120}});
  ASSERT_FALSE(reality.is_error()) << reality.error;
  EXPECT_EQ(reality.value["income_krw"], 1080.0);
  EXPECT_EQ(reality.value["halvings"], 1);
  // The network speed is the divisor of the share, so zero is reported as an unreadable figure
  // instead of being computed with.
  node_answers("getmininginfo", R"({"networkhashps":0})");
  EXPECT_EQ(run("mining_reality", Json{{"hashrateMh", 30}, {"watts", 150}, {"krwPerKwh", 120}}).error,
            "네트워크 해시레이트를 읽지 못했습니다.");
  EXPECT_TRUE(run("mining_reality", Json{{"hashrateMh", "30"}, {"watts", 150}, {"krwPerKwh", 120}}).is_error());

  // The command uses the real clock, so the entry is dated relative to it. 2.5 RVN at 30 gives the
  // 75 below.
  node_answers("listtransactions",
               R"([{"category":"receive","label":"mining","time":)" + std::to_string(now_unix() - 60) +
                   R"(,"amount":2.5,"confirmations":1,"address":"RA"}])");
  const InvokeAnswer income = run("mining_income", Json{{"days", 1}});
  ASSERT_FALSE(income.is_error()) << income.error;
  EXPECT_EQ(income.value["count"], 1);
  EXPECT_EQ(income.value["total_krw"], 75.0);

  const InvokeAnswer a = run("mining_address");
  const InvokeAnswer b = run("mining_address");
  ASSERT_FALSE(a.is_error() || b.is_error()) << a.error << b.error;
  EXPECT_NE(a.value, b.value);
}

// More of the period's entries than one page of the node's listing holds:
// every one of them counts.
TEST_F(MiningNode, IncomeReadsThePeriodPastOnePage) {
  // The blocks are mined to the wallet's own address, so each becomes an income entry. One very
  // large listing call then supplies the reference that the command's paged reading has to match.
  const std::string own = env_->result("getnewaddress").get<std::string>();
  env_->result("sim_generate", "[620, \"" + own + "\"]");
  const Json all = env_->result("listtransactions", R"(["*",100000,0,true])");
  const MiningIncome want = tally_mining_income(all, 1, now_unix());
  // Without this floor the comparison below could pass on a short listing that never leaves the
  // first page.
  ASSERT_GT(want.count, 600u);
  const InvokeAnswer income = run("mining_income", Json{{"days", 1}});
  ASSERT_FALSE(income.is_error()) << income.error;
  EXPECT_EQ(income.value["count"], want.count);
  EXPECT_EQ(income.value["total_rvn"], record_json(want)["total_rvn"]);
}

}  // namespace
}  // namespace qs::mining
