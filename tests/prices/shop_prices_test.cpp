#include "prices/shop_prices.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "prices/price_quote.h"
#include "prices/rvn_price.h"
#include "runtime/runtime.h"
#include "shop/price_source.h"
#include "support/price_sim.h"
#include "support/waiting.h"

namespace qs::prices {
namespace {

using test::kPriceTestNow;

// Sources that answer late, or not at all, with a request limit far past
// the price's deadline: only that deadline bounds them.
class PriceDeadline : public test::PriceSimTest {
 protected:
  void SetUp() override {
    test::PriceSimTest::SetUp();
    set_price_services(sim().services(std::chrono::seconds(60)));
  }
  void TearDown() override {
    // The sources given up on end at the deadline; none outlives the test.
    EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(20)));
    test::PriceSimTest::TearDown();
  }
};

struct LateCase {
  const char* name;
  const char* currency;
  const char* scripts;  // the routes' scripts
  double rate;
  bool direct;
};

// Every source a road may need is asked at its start: one that answers a
// second before the deadline gives the price, whichever road it is on.
TEST_F(PriceDeadline, SourcesAnsweringAtFiveSecondsGiveThePrice) {
  const std::string late = R"({"kind":"delay","seconds":5})";
  const std::string hangs = R"({"kind":"delay","seconds":60})";
  const std::string all_late = R"({"upbit_krw":)" + late + R"(,"bithumb":)" + late + R"(,"binance":)" + late +
                               R"(,"okx":)" + late + R"(,"upbit_usdt":)" + late + R"(,"frankfurter":)" + late + "}";
  const std::string won_hang = R"({"upbit_krw":)" + hangs + R"(,"bithumb":)" + hangs + R"(,"binance":)" + late +
                               R"(,"okx":)" + late + R"(,"upbit_usdt":)" + late + R"(,"frankfurter":)" + late + "}";
  const std::vector<LateCase> cases = {
      {"every source at 5 s", "KRW", all_late.c_str(), 101.5, true},
      {"won markets hang, the dollar's and its rate at 5 s", "KRW", won_hang.c_str(), 0.021 * 1400.0, false},
      {"the dollar's markets and the rate at 5 s", "JPY", all_late.c_str(), 0.021 * 150.5, false},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim().reset();
    clear_fx_cache_for_tests();
    sim().set(std::string(R"({"script":)") + c.scripts + "}");
    const auto start = std::chrono::steady_clock::now();
    auto p = rvn_price_in(c.currency);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(p) << p.message();
    EXPECT_DOUBLE_EQ(p->rate, c.rate);
    EXPECT_EQ(p->direct, c.direct);
    // The deadline and room for a loaded machine, far below a hang.
    EXPECT_LT(took, kPriceDeadline + std::chrono::seconds(10));
  }
}

// A source the shop reuses gives its answer with the time it was read; the
// till keeps a rate from an order's quote as old as that reading, and when
// it is past five minutes the markets are asked again.
class KeptPrices : public test::PriceSimTest {
 protected:
  void SetUp() override {
    test::PriceSimTest::SetUp();
    shop::set_price_source(live_price_source());
  }
  void TearDown() override {
    EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
    shop::set_price_source(nullptr);
    test::PriceSimTest::TearDown();
  }
  static void at(int64_t second) { set_test_clock_ms((kPriceTestNow + second) * 1000); }
  static shop::PriceAnswer ask() {
    auto answer = shop::price_source()->rvn_price_in("KRW");
    EXPECT_TRUE(answer) << answer.message();
    EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
    return answer ? *answer : shop::PriceAnswer{};
  }
  static double rate_of(const shop::PriceAnswer& a) { return a.price.value("rate", 0.0); }
  // The markets' won prices from here on.
  void markets_at(double won) {
    const std::string t = R"({"price":)" + std::to_string(won) + R"(,"volume":9e9})";
    sim().set(R"({"tickers":{"upbit_krw":)" + t + R"(,"bithumb":)" + t + "}}");
  }
  size_t won_asks() {
    size_t n = 0;
    for (const std::string& r : sim().routes()) n += r == "upbit_krw" ? 1 : 0;
    return n;
  }
};

TEST_F(KeptPrices, AnAnswerIsReusedUntilItsReadingIsFiveMinutesOld) {
  const shop::PriceAnswer first = ask();
  EXPECT_DOUBLE_EQ(rate_of(first), 101.5);
  EXPECT_EQ(first.read_at, kPriceTestNow);
  markets_at(203);
  struct Step {
    int64_t second;
    double rate;
    int64_t read_at;  // after kPriceTestNow
    size_t won_asks;
  };
  const std::vector<Step> steps = {
      {1, 101.5, 0, 1},
      {kQuoteValidSeconds - 1, 101.5, 0, 1},
      {kQuoteValidSeconds, 203, kQuoteValidSeconds, 2},
      {kQuoteValidSeconds + 1, 203, kQuoteValidSeconds, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.second);
    at(s.second);
    const shop::PriceAnswer a = ask();
    EXPECT_DOUBLE_EQ(rate_of(a), s.rate);
    EXPECT_EQ(a.read_at, kPriceTestNow + s.read_at);
    EXPECT_EQ(won_asks(), s.won_asks);
  }
}

TEST_F(KeptPrices, TheTillsRateGoesFiveMinutesAfterItsReadingAndIsAskedAgain) {
  ASSERT_DOUBLE_EQ(rate_of(ask()), 101.5);
  markets_at(203);
  // An order quoted at +299 gets the reused answer, and the till keeps it
  // as the reading of +0 it is.
  at(kQuoteValidSeconds - 1);
  const shop::PriceAnswer reused = ask();
  ASSERT_DOUBLE_EQ(rate_of(reused), 101.5);
  shop::keep_price_answer("KRW", reused);
  EXPECT_EQ(shop::kept_krw_rate(), 101.5);
  at(shop::kKeptRateMaxAgeSeconds);
  EXPECT_EQ(shop::kept_krw_rate(), 101.5);
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
  // Past its age it is used no more, and the markets are asked at once,
  // though the order's quote was less than a minute ago.
  at(shop::kKeptRateMaxAgeSeconds + 1);
  const size_t asked = won_asks();
  EXPECT_EQ(shop::kept_krw_rate(), std::nullopt);
  EXPECT_TRUE(test::eventually([] { return shop::kept_krw_rate() == 203; }, std::chrono::seconds(10)));
  EXPECT_EQ(won_asks(), asked + 1);
  // A reading older than the one kept changes nothing, nor one past its age.
  shop::keep_price_answer("KRW", shop::PriceAnswer{Json{{"rate", 50}}, kPriceTestNow + 300});
  shop::keep_price_answer("KRW", reused);
  EXPECT_EQ(shop::kept_krw_rate(), 203);
}

}  // namespace
}  // namespace qs::prices
