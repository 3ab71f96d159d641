/*
 * Runs the ticker readers, the dollar exchange rate lookup and the decimal parser against local
 * servers that play the markets and rate services. A typical test scripts the answer of a route,
 * calls the reader, then checks both the reading and the log of requests it caused. Service
 * addresses, the rate cache, the test clock and the simulator's script are shared state, so loops
 * over cases reset what the previous case left. A reader reports failure in its result, as an
 * unanswered quote or an empty rate.
 */
#include "prices/price_services.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/open_descriptors.h"
#include "support/price_sim.h"

namespace qs::prices {
namespace {

using test::kPriceTestNow;

struct TextCase {
  const char* text;
  std::optional<double> value;
};

// Stricter than strtod, which would take "inf", "nan", a leading space and the front part of
// "1.5x". An empty text gives nothing, not 0.
TEST(DecimalText, WholeTextMustBeADecimalNumber) {
  const std::vector<TextCase> cases = {
      {"0.0213", 0.0213}, {"31", 31.0},    {"-2.5", -2.5},       {"+1.5", 1.5},        {"2e-2", 0.02},
      {".5", 0.5},        {"", std::nullopt}, {"abc", std::nullopt}, {"1.5x", std::nullopt}, {" 1.5", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"-", std::nullopt}, {"1,000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_text_value(c.text), c.value) << c.text;
}

class PriceReaders : public test::PriceSimTest {};

// One scripted answer of a ticker route and the reading it must give.
struct ReadingCase {
  const char* name;
  const char* route;
  const char* script;  // the route's script, or "" for the ticker answer
  const char* ticker;  // {"price", "volume"} for the ticker answer
  // When false, price and volume are not compared.
  bool answered;
  double price;
  double volume;
};

// Binance and OKX are reached through usdt_tickers, which asks all three dollar markets and
// returns them in a fixed order, so the reading is picked by position. A route name not listed
// here falls through to the OKX reading.
SourceQuote read_route(const std::string& route) {
  if (route == "upbit_krw") return upbit_ticker("KRW-RVN");
  if (route == "upbit_usdt") return upbit_ticker("USDT-RVN");
  if (route == "bithumb") return bithumb_ticker();
  const auto three = usdt_tickers();
  return route == "binance" ? three[0] : three[1];
}

// A price that is missing or of the wrong JSON type makes the whole reading unanswered, while a
// missing or unreadable turnover only becomes 0. The type differs by market: Upbit sends numbers,
// Bithumb sends texts, and the other form is refused. Zero and negative prices still count as
// answered here; they are weeded out later, where the median is taken.
TEST_F(PriceReaders, ShapesAndFailuresOfEachTicker) {
  const std::vector<ReadingCase> cases = {
      {"upbit whole number", "upbit_krw", "", R"({"price":31,"volume":2000000})", true, 31.0, 2000000},
      {"upbit usdt market", "upbit_usdt", "", R"({"price":0.03,"volume":1500})", true, 0.03, 1500},
      {"upbit empty array", "upbit_krw", R"({"kind":"json","body":[]})", "", false, 0, 0},
      {"upbit error object", "upbit_krw",
       R"({"kind":"json","status":404,"body":{"error":{"name":"404","message":"Code not found"}}})", "", false, 0, 0},
      {"upbit price as text", "upbit_krw", R"({"kind":"json","body":[{"trade_price":"100"}]})", "", false, 0, 0},
      {"upbit no turnover", "upbit_krw", "", R"({"price":100,"volume":null})", true, 100, 0},
      {"upbit element not an object", "upbit_krw", R"({"kind":"json","body":[5]})", "", false, 0, 0},
      {"bithumb texts", "bithumb", "", R"({"price":"103.5","volume":"1000000.25"})", true, 103.5, 1000000.25},
      {"bithumb price as number", "bithumb",
       R"({"kind":"json","body":{"data":{"closing_price":103,"acc_trade_value_24H":"5000000"}}})", "", false, 0, 0},
      {"bithumb data an array", "bithumb", R"({"kind":"json","body":{"data":[{"closing_price":"103"}]}})", "", false,
       0, 0},
      {"bithumb error status with json", "bithumb",
       R"({"kind":"json","status":500,"body":{"status":"5600","message":"error"}})", "", false, 0, 0},
      {"bithumb unreadable turnover", "bithumb", "", R"({"price":"103","volume":"lots"})", true, 103, 0},
      {"bithumb zero price still answers", "bithumb", "", R"({"price":"0","volume":"5000000"})", true, 0, 5000000},
      {"binance no quoteVolume", "binance", "", R"({"price":"0.0201","volume":null})", true, 0.0201, 0},
      {"binance not json", "binance", R"({"kind":"raw","status":200,"body":"<html>busy</html>"})", "", false, 0, 0},
      {"binance array", "binance", R"({"kind":"json","body":[{"lastPrice":"0.02"}]})", "", false, 0, 0},
      {"binance negative price", "binance", "", R"({"price":"-0.5","volume":"9000"})", true, -0.5, 9000},
      {"okx data empty", "okx", R"({"kind":"json","body":{"code":"0","data":[]}})", "", false, 0, 0},
      {"okx data missing", "okx", R"({"kind":"json","body":{"code":"51001","msg":"Instrument ID does not exist"}})",
       "", false, 0, 0},
      {"okx first element read", "okx",
       R"({"kind":"json","body":{"data":[{"last":"0.022","volCcy24h":"4000"},{"last":"9"}]}})", "", true, 0.022,
       4000},
      {"okx dropped connection", "okx", R"({"kind":"close"})", "", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the script and tickers of the case before, which would otherwise still apply to other
    // routes.
    sim().reset();
    // Builds, for route okx, {"script":{"okx":...}}. An empty script or ticker field leaves that
    // part of the simulator at its default.
    if (*c.script) sim().set(std::string(R"({"script":{")") + c.route + "\":" + c.script + "}}");
    if (*c.ticker) sim().set(std::string(R"({"tickers":{")") + c.route + "\":" + c.ticker + "}}");
    const SourceQuote q = read_route(c.route);
    EXPECT_EQ(q.answered, c.answered);
    // With only one side answered, the flag check above has already failed, and comparing numbers
    // would add noise.
    if (q.answered && c.answered) {
      EXPECT_DOUBLE_EQ(q.price, c.price);
      EXPECT_DOUBLE_EQ(q.volume, c.volume);
    }
  }
}

TEST_F(PriceReaders, UsdtTickersAskThreeMarketsInOrderWhateverEachGives) {
  sim().set(R"({"script":{"binance":{"kind":"close"},"okx":{"kind":"raw","body":"nope"}}})");
  const auto three = usdt_tickers();
  // An assertion that stops the test, because the lines below index the result.
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].label, kBinanceLabel);
  EXPECT_EQ(three[1].label, kOkxLabel);
  EXPECT_EQ(three[2].label, kUpbitLabel);
  EXPECT_FALSE(three[0].answered);
  EXPECT_FALSE(three[1].answered);
  EXPECT_TRUE(three[2].answered);
  // The exact addresses asked, each under its own service's base (side by
  // side, in no promised order).
  EXPECT_EQ(
      test::PriceSim::in_steps(sim().paths(), {3}),
      (std::vector<std::string>{"/binance/api/v3/ticker/24hr?symbol=RVNUSDT",
                                "/okx/api/v5/market/ticker?instId=RVN-USDT", "/upbit/v1/ticker?markets=USDT-RVN"}));
}

TEST_F(PriceReaders, AnAnswerPastTheLimitIsNoAnswerAndIsNotAskedAgain) {
  // The limit of 300 ms is a tenth of the scripted delay of 3 seconds, so a slow test machine does
  // not blur the outcome.
  set_price_services(sim().services(std::chrono::milliseconds(300)));
  sim().set(R"({"script":{"bithumb":{"kind":"delay","seconds":3}}})");
  EXPECT_FALSE(bithumb_ticker().answered);
  // A single entry shows that the timed-out request was not repeated.
  EXPECT_EQ(sim().routes(), (std::vector<std::string>{"bithumb"}));
  // A service that never answers also counts as no answer.
  set_price_services({.upbit = "http://127.0.0.1:" + std::to_string(test::free_loopback_port()),
                      .limit = std::chrono::milliseconds(300)});
  EXPECT_FALSE(upbit_ticker("KRW-RVN").answered);
}

// A service that closes its side after each answer, as one whose idle
// connections time out does: this side of each is closed too, on the
// caller's thread and on those the side-by-side asks ran on.
TEST_F(PriceReaders, ConnectionsTheServiceClosesAreClosedHereToo) {
  qs::testing::LoopbackServer service([](qs::testing::Connection& c) {
    // The body has Upbit's shape, an array with a numeric trade_price. Binance and OKX are given
    // the same body and cannot read it, which is why only the third reading is checked below.
    if (c.read_request()) c.write(qs::testing::http_answer(200, R"([{"trade_price":100,"acc_trade_price_24h":2e6}])"));
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
  set_price_services({.upbit = base, .binance = base, .okx = base, .limit = std::chrono::milliseconds(5000)});
  // Each round makes four requests, one alone and three side by side, so 20 rounds make 80, and
  // connections left open would add up.
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(upbit_ticker("KRW-RVN").answered) << i;
    EXPECT_TRUE(usdt_tickers()[2].answered) << i;
  }
  int open = 0;
  EXPECT_TRUE(test::sockets_fall_to(service.port(), 0, open)) << open << " connections still open";
}

TEST_F(PriceReaders, RateFromTheFirstServiceIsLabelledWithItsDate) {
  const auto r = usd_rate("JPY");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->rate, 150.5);
  EXPECT_EQ(r->label, "ECB 2026-12-16");
  // One path only: the second service is not asked when the first has the rate.
  EXPECT_EQ(sim().paths(), (std::vector<std::string>{"/frankfurter/v1/latest?from=USD&to=JPY"}));
}

// The first case needs no script, since the simulator's first service does not know CHF by
// default. Whatever the miss, the answer is the second service's rate under that service's own
// label.
TEST_F(PriceReaders, RateFallsBackToTheSecondServiceOnEveryKindOfMiss) {
  const std::vector<std::pair<const char*, const char*>> misses = {
      {"unknown code (404 with json)", ""},
      {"not json", R"({"kind":"raw","body":"<html></html>"})"},
      {"rate as text", R"({"kind":"json","body":{"date":"2026-12-16","rates":{"CHF":"0.9"}}})"},
      {"no rates", R"({"kind":"json","body":{"message":"busy"}})"},
      {"dropped", R"({"kind":"close"})"},
  };
  for (const auto& [name, script] : misses) {
    SCOPED_TRACE(name);
    sim().reset();
    // CHF is stored after the first case. Without this the later cases would be answered from the
    // cache, with no requests in the log.
    clear_fx_cache_for_tests();
    if (*script) sim().set(std::string(R"({"script":{"frankfurter":)") + script + "}}");
    const auto r = usd_rate("CHF");
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->rate, 0.88);
    EXPECT_EQ(r->label, "exchangerate-api");
    EXPECT_EQ(sim().routes(), (std::vector<std::string>{"frankfurter", "erapi"}));
  }
}

// The reader does not judge the rate, so even -3 is passed on; a quote made from it is refused
// later. Without a date the label is "ECB" and the blank that would precede it.
TEST_F(PriceReaders, RateWithoutDateKeepsTheBlankAndIsTakenWhateverItsValue) {
  sim().set(R"({"ecb_date":null,"ecb_rates":{"XAU":-3}})");
  const auto r = usd_rate("XAU");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "ECB ");
  EXPECT_DOUBLE_EQ(r->rate, -3);
}

TEST_F(PriceReaders, NoRateAnywhereGivesNothingAndStoresNothing) {
  EXPECT_FALSE(usd_rate("ZZZ"));
  EXPECT_EQ(sim().routes(), (std::vector<std::string>{"frankfurter", "erapi"}));
  // Changing the rates keeps the request log: two requests for the miss and two for the second try
  // make the four counted below.
  sim().set(R"({"erapi_rates":{"ZZZ":7}})");
  // The miss was not remembered: the services are asked again.
  const auto r = usd_rate("ZZZ");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->rate, 7);
  EXPECT_EQ(sim().routes().size(), 4u);
}

// Unencoded, the & and = in this code would start a second "to" parameter. In the answer, the rate
// is looked up under the raw code.
TEST_F(PriceReaders, TheCodeIsEncodedInTheQueryAndLookedUpVerbatim) {
  sim().set(R"({"ecb_rates":{"A&to=B":2.5}})");
  const auto r = usd_rate("A&to=B");
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->rate, 2.5);
  EXPECT_EQ(sim().paths(), (std::vector<std::string>{"/frankfurter/v1/latest?from=USD&to=A%26to%3DB"}));
}

// Six hours are 21,600 seconds: an age of 21,599 is still served from the cache, and 21,600 is
// asked anew. The last step is 43,199 seconds after the first fetch but only 21,599 after the
// second, so it needs no request.
TEST_F(PriceReaders, RateIsKeptJustUnderSixHoursPerCode) {
  ASSERT_TRUE(usd_rate("JPY"));
  ASSERT_TRUE(usd_rate("EUR"));
  // Set before the steps, so that a needless fetch would show as a changed rate and not just as a
  // changed count.
  sim().set(R"({"ecb_rates":{"JPY":151.0,"EUR":0.93},"ecb_date":"2026-12-17"})");
  struct Step {
    int64_t age;  // seconds after the first fetch
    double rate;
    const char* label;
    size_t asked;  // requests made so far
  };
  const std::vector<Step> steps = {
      {21'599, 150.5, "ECB 2026-12-16", 2},
      {21'600, 151.0, "ECB 2026-12-17", 3},
      // The new entry is stamped with the time it was fetched.
      {21'600 + 21'599, 151.0, "ECB 2026-12-17", 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.age);
    set_test_clock_ms((kPriceTestNow + s.age) * 1000);
    const auto r = usd_rate("JPY");
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->rate, s.rate);
    EXPECT_EQ(r->label, s.label);
    EXPECT_EQ(sim().routes().size(), s.asked);
  }
}

TEST_F(PriceReaders, AStaleRateIsNoFallbackWhenTheServicesFail) {
  ASSERT_TRUE(usd_rate("EUR"));
  set_test_clock_ms((kPriceTestNow + 30'000) * 1000);
  sim().set(R"({"script":{"frankfurter":{"kind":"close"},"erapi":{"kind":"close"}}})");
  // The entry is 30,000 seconds old, past the 21,600 allowed. No rate is preferred to an old one.
  EXPECT_FALSE(usd_rate("EUR"));
  // The old entry stays and is used again once it is young enough: a clock
  // set back before the fetch still counts as young.
  set_test_clock_ms((kPriceTestNow - 100) * 1000);
  // Both services are still scripted to drop the connection, so 0.92 can only come from the cache.
  // The age is -100 seconds here, which is below the limit.
  const auto back = usd_rate("EUR");
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->rate, 0.92);
}

}  // namespace
}  // namespace qs::prices
