/*
 * Checks the sum that turns a money amount and a rate into RVN, then the quote built on it, then
 * the commands and the shop's price source that reach the live prices. The first two tests call
 * the functions directly with literal values. The fixture tests send JSON payloads through a
 * headless shell to the registered commands, which ask a price simulator instead of the real
 * markets. Several answers are compared as written JSON text, so member order and number form
 * count too.
 */
#include "prices/price_quote.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record_write.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "prices/prices_commands.h"
#include "runtime/runtime.h"
#include "shop/price_source.h"
#include "support/price_sim.h"

namespace qs::prices {
namespace {

struct RoundingCase {
  double amount;
  double rate;
  std::optional<int64_t> sats;  // nothing: no quote
};

// Results are in satoshis, 100,000,000 to one RVN: 10000 / 35.5 is 281.690140845, or
// 28,169,014,084.5 satoshis, which goes up to 28,169,014,085. In doubles 0.3 / 0.1 falls just
// below 3 and must still come out as 3 RVN exactly. An amount worth far less than a satoshi, such
// as 1 / 1e12, costs one satoshi and not zero.
TEST(RvnForAmount, RoundsUpToTheSatoshiAndKeepsExactQuotients) {
  const std::vector<RoundingCase> cases = {
      {10000, 35.5, 28'169'014'085},
      {1, 3, 33'333'334},
      {100, 50, 200'000'000},
      {0.3, 0.1, 300'000'000},
      {10000, 25, 40'000'000'000},
      {1, 1e12, 1},
      // More than the supply, or no number at all.
      {1e20, 1, std::nullopt},
      {1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Amount> got = rvn_for_amount(c.amount, c.rate);
    EXPECT_EQ(got ? std::optional<int64_t>(got->sats()) : std::nullopt, c.sats) << c.amount << " / " << c.rate;
  }
  // The rate of 1 is good, so this refusal is for the amount, and its text differs from the one
  // for a bad rate.
  EXPECT_EQ(quote_from_price(1e20, Json{{"rate", 1}}, 0).message(), "금액이 올바르지 않습니다.");
}

TEST(QuoteFromPrice, CopiesTheAnswerAndRefusesABadRate) {
  const Json price = {{"currency", "KRW"}, {"rate", 35.5},    {"sources", {"업비트"}}, {"spread", 0.0},
                      {"unstable", false}, {"dropped", {"빗썸"}}, {"direct", true},       {"symbol", "₩"}};
  auto q = quote_from_price(10000, price, 1'700'000'000);
  ASSERT_TRUE(q) << q.message();
  // The price's spread and dropped members do not reach the quote. expires_at is the time passed
  // in plus 300 seconds: 1,700,000,000 gives 1,700,000,300.
  EXPECT_EQ(json_write(record_json(*q)),
            R"({"amount":10000.0,"currency":"KRW","symbol":"₩","rvn":281.69014085,"rate":35.5,)"
            R"("sources":["업비트"],"unstable":false,"direct":true,"expires_at":1700000300,"valid_seconds":300})");

  // A missing copied member is null, never a failure.
  Json bare = {{"rate", 2}};
  auto b = quote_from_price(1, bare, 5);
  ASSERT_TRUE(b) << b.message();
  EXPECT_EQ(json_write(record_json(*b)),
            R"({"amount":1.0,"currency":null,"symbol":null,"rvn":0.5,"rate":2.0,"sources":null,"unstable":null,)"
            R"("direct":null,"expires_at":305,"valid_seconds":300})");

  // The text "35.5" is refused although it reads as a number: the rate has to be a JSON number
  // above zero.
  for (const Json& rate : {Json(0), Json(-1.5), Json("35.5"), Json(), Json::array()}) {
    Json bad = price;
    bad["rate"] = rate;
    auto r = quote_from_price(1, bad, 0);
    ASSERT_FALSE(r) << json_write(rate);
    EXPECT_EQ(r.message(), "시세가 올바르지 않습니다.");
  }
  // A missing rate is refused like a null one, unlike the copied members, which may be absent.
  Json no_rate = price;
  no_rate.erase("rate");
  EXPECT_EQ(quote_from_price(1, no_rate, 0).message(), "시세가 올바르지 않습니다.");
}

class PriceCommands : public test::PriceSimTest {
 protected:
  void SetUp() override {
    test::PriceSimTest::SetUp();
    auto registry = std::make_shared<Registry>();
    register_prices_commands(*registry);
    // Checked before the handler is built, so a bad registration stops the test here and not later
    // as a puzzling command error.
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // Blocks until the command answers. A payload that does not parse fails the test and goes on as
  // null JSON, so malformed text cannot be used here to test a refusal.
  auto run(std::string_view command, const std::string& payload) {
    auto p = json_parse(payload);
    EXPECT_TRUE(p) << payload;
    return shell_.invoke("main", command, p ? *p : Json()).wait();
  }
  HeadlessShell shell_;
};

TEST_F(PriceCommands, QuotePriceAnswersTheQuoteWithoutTheDollarMembers) {
  // Three equal prices give a median of 25 with no spread, hence unstable false, and 10000 / 25 is
  // 400 RVN.
  sim().set(R"({"tickers":{"binance":{"price":"25","volume":"5000"},"okx":{"price":"25","volume":"5000"},)"
            R"("upbit_usdt":{"price":25,"volume":5000}}})");
  auto a = run("quote_price", R"({"amount":10000,"currency":"usd","nowUnix":1700000000})");
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(json_write(a.value),
            R"({"amount":10000.0,"currency":"USD","symbol":"$","rvn":400.0,"rate":25.0,)"
            R"("sources":["바이낸스","OKX","업비트"],"unstable":false,"direct":true,"expires_at":1700000300,)"
            R"("valid_seconds":300})");

  // Through the dollar: direct false, and no usd_rate or fx carried over,
  // where rvn_rate shows both.
  auto eur = run("quote_price", R"({"amount":1,"currency":"EUR","nowUnix":10})");
  ASSERT_FALSE(eur.is_error()) << eur.error;
  EXPECT_EQ(eur.value["direct"], false);
  EXPECT_FALSE(eur.value.contains("usd_rate"));
  EXPECT_FALSE(eur.value.contains("fx"));
  EXPECT_EQ(eur.value["sources"][1], "ECB 2026-12-16");
  // The same currency through the other command: the dollar price 25 times 0.92 is a rate of 23,
  // with both factors shown.
  auto rate = run("rvn_rate", R"({"currency":"EUR"})");
  ASSERT_FALSE(rate.is_error()) << rate.error;
  EXPECT_DOUBLE_EQ(rate.value["usd_rate"].get<double>(), 25.0);
  EXPECT_DOUBLE_EQ(rate.value["fx"].get<double>(), 0.92);
  EXPECT_DOUBLE_EQ(rate.value["rate"].get<double>(), 25.0 * 0.92);
}

TEST_F(PriceCommands, RefusalsComeBeforeAnyRequest) {
  struct Case {
    const char* payload;
    const char* error;  // the whole text, or a part of a decoder's text
    bool whole;
  };
  const std::vector<Case> cases = {
      {R"({"amount":0,"currency":"KRW","nowUnix":1})", "금액이 0보다 커야 합니다.", true},
      {R"({"amount":-5,"currency":"KRW","nowUnix":1})", "금액이 0보다 커야 합니다.", true},
      {R"({"amount":-0.0,"currency":"KRW","nowUnix":1})", "금액이 0보다 커야 합니다.", true},
      {R"({"amount":5,"currency":"KRWX","nowUnix":1})", "KRWX 는 통화 코드가 아닙니다. JPY·EUR 처럼 세 글자로 적어 주세요.",
       true},
      {R"({"currency":"KRW","nowUnix":1})", "`amount`", false},
      {R"({"amount":"5","currency":"KRW","nowUnix":1})", "`amount`", false},
      {R"({"amount":5,"nowUnix":1})", "`currency`", false},
      {R"({"amount":5,"currency":"KRW","nowUnix":1.5})", "`nowUnix`", false},
  };
  for (const auto& c : cases) {
    auto a = run("quote_price", c.payload);
    ASSERT_TRUE(a.is_error()) << c.payload;
    // The command's own refusals are compared whole. For the decoder only the backquoted member
    // name is required, so its wording may change.
    if (c.whole)
      EXPECT_EQ(a.error, c.error) << c.payload;
    else
      EXPECT_NE(a.error.find(c.error), std::string::npos) << c.payload << ": " << a.error;
  }
  auto four = run("rvn_rate", R"({"currency":"euro"})");
  EXPECT_EQ(four.error, "EURO 는 통화 코드가 아닙니다. JPY·EUR 처럼 세 글자로 적어 주세요.");
  EXPECT_NE(run("rvn_rate", "{}").error.find("`currency`"), std::string::npos);
  // The log has gathered since SetUp, so one request from any case above would fail this single
  // check.
  EXPECT_TRUE(sim().routes().empty());
}

TEST_F(PriceCommands, AFailedPriceIsAnsweredUnchanged) {
  sim().set(R"({"script":{"binance":{"kind":"close"},"okx":{"kind":"close"},"upbit_usdt":{"kind":"close"}}})");
  auto a = run("quote_price", R"({"amount":3,"currency":"JPY","nowUnix":1})");
  EXPECT_EQ(a.error, "지금은 RVN 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
  // A rate service that prices the dollar at 0 gives a rate the quote
  // refuses (the rate asked beside the failed markets is kept: it goes).
  ASSERT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
  // The wait just before this has to come first: a rate request still running could store its yen
  // rate after the cache is cleared, and the zero rate below would then not be asked for.
  sim().reset();
  clear_fx_cache_for_tests();
  sim().set(R"({"ecb_rates":{"JPY":0}})");
  EXPECT_EQ(run("quote_price", R"({"amount":3,"currency":"JPY","nowUnix":1})").error, "시세가 올바르지 않습니다.");
  // Any dollar price times 0 is 0. The rate command shows that as it is, while the quote would
  // have to divide by it.
  auto shown = run("rvn_rate", R"({"currency":"JPY"})");
  ASSERT_FALSE(shown.is_error()) << shown.error;
  EXPECT_EQ(shown.value["rate"], 0.0);
}

TEST_F(PriceCommands, TheShopAsksTheLivePricesOnceInstalled) {
  // With no source set, price_source() still gives an object to call, one that answers with a
  // fixed refusal.
  shop::set_price_source(nullptr);
  EXPECT_EQ(shop::price_source()->rvn_price_in("KRW").message(), shop::kNoPriceSourceText);
  prices_subsystem().install();
  auto krw = shop::price_source()->rvn_price_in("KRW");
  ASSERT_TRUE(krw) << krw.message();
  // The mean of the simulator's two won prices, 100 and 103.
  EXPECT_DOUBLE_EQ(krw->price["rate"].get<double>(), 101.5);
  EXPECT_EQ(krw->price["symbol"], "₩");
  EXPECT_EQ(shop::price_source()->rvn_price_in("kr").message(),
            "KR 는 통화 코드가 아닙니다. JPY·EUR 처럼 세 글자로 적어 주세요.");
  // The source is shared by the whole process, so it is taken out again for the tests that run
  // later.
  shop::set_price_source(nullptr);
}

}  // namespace
}  // namespace qs::prices
