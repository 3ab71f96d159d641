// A won-priced order from the phone to the developer-fee ledger: priced by
// the live price core against the price services stand-in, paid from an
// outside wallet, and the paid order's developer fee owed once, with the
// dollar price it was owed at.
#include <gtest/gtest.h>

#include <cmath>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "devfee/devfee_address.h"
#include "devfee/devfee_ledger.h"
#include "home/paths.h"
#include "intake_test_support.h"
#include "orders/intake_routes.h"
#include "orders/order_progress.h"
#include "prices/rvn_price.h"
#include "prices/shop_prices.h"
#include "progress_server.h"
#include "runtime/runtime.h"
#include "shop/price_source.h"
#include "shop/stock_holds.h"
#include "support/app_test_env.h"
#include "support/price_sim.h"
#include "support/waiting.h"

namespace qs::orders {
namespace {

constexpr std::string_view kRoadFeeAddress = "RDevFeeAddressForTests1234567";

class OrderDevfeeRoad : public test_progress::ProgressServer {
 protected:
  static void SetUpTestSuite() {
    ProgressServer::SetUpTestSuite();
    register_intake_routes();
  }
  void SetUp() override {
    ProgressServer::SetUp();
    ASSERT_TRUE(test::PriceSim::get().ok());
    test::PriceSim::get().reset();
    prices::set_price_services(test::PriceSim::get().services(std::chrono::milliseconds(3000)));
    prices::clear_fx_cache_for_tests();
    shop::set_price_source(prices::live_price_source());
    devfee::set_devfee_address_for_tests(std::string(kRoadFeeAddress));
    state_.shop_profile->set(test_intake::cafe_profile());
    ASSERT_TRUE(write_file_atomic(app_home_path("shop.json"), json_write(test_intake::cafe_profile())));
    shop::clear_stock_holds();
    test_intake::remove_books();
    set_test_clock_ms(kNow * 1000);
  }
  void TearDown() override {
    shop::set_price_source(nullptr);
    devfee::set_devfee_address_for_tests(std::nullopt);
    prices::clear_fx_cache_for_tests();
    shop::clear_stock_holds();
    ProgressServer::TearDown();
  }
  Json order_state(const std::string& address) { return json_of(get("/api/order-state?a=" + address), 200); }

  static constexpr int64_t kNow = test_intake::kDeadlineNoon - 86'400;
  test::ScopedEnv tz_{"TZ", "UTC"};
};

// Both won markets and one dollar market hang far past any request limit:
// the order is priced from the markets that answer within the one price
// deadline, and the next order reuses that rate without asking again.
TEST_F(OrderDevfeeRoad, HangingPriceSourcesCostAnOrderOneDeadline) {
  prices::set_price_services(test::PriceSim::get().services(std::chrono::seconds(60)));
  test::PriceSim::get().set(R"({"script":{"upbit_krw":{"kind":"delay","seconds":60},)"
                            R"("bithumb":{"kind":"delay","seconds":60},"binance":{"kind":"delay","seconds":60}}})");
  const Json body{{"items", Json::array({test_intake::line("아메리카노", 2)})}, {"total", 9000}, {"currency", "KRW"}};
  const auto start = std::chrono::steady_clock::now();
  const Json first = json_of(post("/api/order", body), 200);
  const auto took = std::chrono::steady_clock::now() - start;
  // The deadline and room for a loaded machine, far below any one hang.
  EXPECT_LT(took, prices::kPriceDeadline + std::chrono::seconds(10));
  EXPECT_EQ(first["quote"]["direct"], false) << json_write(first);
  const size_t asked = test::PriceSim::get().routes().size();
  const Json second = json_of(post("/api/order", body), 200);
  EXPECT_EQ(second["quote"]["rate"], first["quote"]["rate"]);
  EXPECT_EQ(test::PriceSim::get().routes().size(), asked);
}

// Every price source answers five seconds late, inside the one price
// deadline: the order is priced from the won markets.
TEST_F(OrderDevfeeRoad, SourcesAnsweringAtFiveSecondsPriceTheOrder) {
  prices::set_price_services(test::PriceSim::get().services(std::chrono::seconds(60)));
  std::string scripts;
  for (const char* route : {"upbit_krw", "bithumb", "binance", "okx", "upbit_usdt", "frankfurter"})
    scripts += std::string(scripts.empty() ? "" : ",") + "\"" + route + R"(":{"kind":"delay","seconds":5})";
  test::PriceSim::get().set(R"({"script":{)" + scripts + "}}");
  const Json body{{"items", Json::array({test_intake::line("아메리카노", 2)})}, {"total", 9000}, {"currency", "KRW"}};
  const Json order = json_of(post("/api/order", body), 200);
  EXPECT_EQ(order["quote"]["direct"], true) << json_write(order);
  EXPECT_EQ(order["quote"]["rate"], 101.5) << json_write(order);
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(20)));
}

// An order at +299 s is priced from the reading of +0, and the till keeps
// that rate as old as its reading: at +301 s it is used no more and the
// markets are asked again, for the till and the next order alike.
TEST_F(OrderDevfeeRoad, TheTillsRateIsAskedAgainFiveMinutesAfterItsReading) {
  const Json body{{"items", Json::array({test_intake::line("아메리카노", 2)})}, {"total", 9000}, {"currency", "KRW"}};
  EXPECT_EQ(json_of(post("/api/order", body), 200)["quote"]["rate"], 101.5);
  test::PriceSim::get().set(R"({"tickers":{"upbit_krw":{"price":203,"volume":9e9},)"
                            R"("bithumb":{"price":"203","volume":"9e9"}}})");
  set_test_clock_ms((kNow + 299) * 1000);
  EXPECT_EQ(json_of(post("/api/order", body), 200)["quote"]["rate"], 101.5);
  EXPECT_EQ(shop::kept_krw_rate(), 101.5);
  ASSERT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
  set_test_clock_ms((kNow + 301) * 1000);
  EXPECT_EQ(shop::kept_krw_rate(), std::nullopt);
  EXPECT_TRUE(test::eventually([] { return shop::kept_krw_rate() == 203; }, std::chrono::seconds(10)));
  EXPECT_EQ(json_of(post("/api/order", body), 200)["quote"]["rate"], 203);
}

TEST_F(OrderDevfeeRoad, PaidWonOrderOwesItsDeveloperFeeOnce) {
  const Json order = json_of(post("/api/order", Json{{"items", Json::array({test_intake::line("아메리카노", 2)})},
                                                     {"total", 9000},
                                                     {"currency", "KRW"}}),
                             200);
  const std::string address = order["address"];
  const double rvn = order["quote"]["rvn"].get<double>();
  // Priced from the stand-in's won tickers (about 100 won an RVN).
  EXPECT_GT(rvn, 9000 / 110.0);
  EXPECT_LT(rvn, 9000 / 90.0);
  const double fee = std::round(rvn * 0.01 * 1e8) / 1e8;
  EXPECT_EQ(devfee::devfee_ledger_load()["owed"], 0) << "nothing owed before the sale";

  env_->node.receive(address, json_write(order["quote"]["rvn"]), 1);
  // The pass timer's turns, the throttle's seconds behind each.
  Json state = order_state(address);
  for (int pass = 0; pass < 3 && state["state"] == "waiting"; ++pass) {
    advance_test_clock_ms(5'000);
    (void)payment_pass(state_);
    state = order_state(address);
  }
  ASSERT_EQ(state["state"], "paid");

  // The accrual runs on a task of its own after the pass.
  ASSERT_TRUE(test::eventually([] { return !devfee::devfee_ledger_load()["history"].empty(); }));
  const Json ledger = devfee::devfee_ledger_load();
  EXPECT_NEAR(ledger["owed"].get<double>(), fee, 1e-9);
  ASSERT_EQ(ledger["history"].size(), 1u);
  const Json& entry = ledger["history"][0];
  EXPECT_EQ(entry["order"], address);
  EXPECT_NEAR(entry["rvn"].get<double>(), fee, 1e-9);
  // Owed at the dollar price the price core gives for the same stand-in.
  auto usd = prices::rvn_price_in("USD");
  ASSERT_TRUE(usd) << usd.message();
  EXPECT_DOUBLE_EQ(entry["usd_per_rvn"].get<double>(), usd->rate);

  // Further polls of the paid order owe nothing more.
  advance_test_clock_ms(5'000);
  EXPECT_EQ(order_state(address)["state"], "paid");
  EXPECT_EQ(devfee::devfee_ledger_load()["history"].size(), 1u);
}

}  // namespace
}  // namespace qs::orders
