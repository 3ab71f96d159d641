/*
 * Tests how readings from several markets become one RVN price: first the median over literal
 * readings, then the full lookup by currency against a price simulator. KRW is priced from the won
 * markets and falls back to the dollar markets times an exchange rate. USD uses the dollar markets
 * directly, and other codes take the dollar road. The lookup tests also check which routes were
 * asked, because sources are asked side by side and a kept exchange rate saves requests. The
 * helpers wait until the runtime is idle, so that log is complete before it is read.
 */
#include "prices/rvn_price.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "support/price_sim.h"

namespace qs::prices {
namespace {

SourceQuote reading(const char* label, double price, double volume) { return {true, price, volume, label}; }
// A source that gave no answer; its zeros are not a price.
SourceQuote silent(const char* label) { return {false, 0, 0, label}; }

struct MedianCase {
  const char* name;
  std::vector<SourceQuote> quotes;
  double minimum;
  // False when no median is expected; the fields after it are then not compared.
  bool some;
  double median;
  double spread;
  std::vector<std::string> sources;
  std::vector<std::string> dropped;
};

// Spread is the highest price minus the lowest, divided by the median: for 10, 1, 3 and 2 the
// middle two average 2.5, and 9 / 2.5 is 3.6. Sources keep the order they were given in, not the
// order of price. Every comparison with NaN is false, so a reading has to pass "above zero" and
// "at least the minimum"; testing for the opposite and refusing on that would let NaN through.
TEST(MedianFreshQuotes, UsesFreshReadingsOnlyAndNamesTheRest) {
  const double nan = std::nan("");
  const std::vector<MedianCase> cases = {
      {"two averaged", {reading("a", 100, 2e6), reading("b", 103, 2e6)}, 1e6, true, 101.5, 3 / 101.5, {"a", "b"}, {}},
      {"odd count takes the middle",
       {reading("x", 0.030, 5000), reading("y", 0.020, 5000), reading("z", 0.021, 5000)},
       1000, true, 0.021, 0.010 / 0.021, {"x", "y", "z"}, {}},
      {"four: mean of the middle two",
       {reading("a", 10, 1), reading("b", 1, 1), reading("c", 3, 1), reading("d", 2, 1)},
       1, true, 2.5, 3.6, {"a", "b", "c", "d"}, {}},
      {"turnover one short is dropped", {reading("a", 100, 2e6), reading("b", 101, 999'999)}, 1e6, true, 100, 0,
       {"a"}, {"b"}},
      {"turnover exactly the minimum counts", {reading("a", 100, 1e6)}, 1e6, true, 100, 0, {"a"}, {}},
      {"silent is in neither list", {reading("a", 100, 2e6), silent("b")}, 1e6, true, 100, 0, {"a"}, {}},
      {"zero and negative prices dropped",
       {reading("a", 0, 9e9), reading("b", -1, 9e9), reading("c", 5, 9e9)}, 1e6, true, 5, 0, {"c"}, {"a", "b"}},
      {"NaN fails both tests", {reading("a", nan, 9e9), reading("b", 5, nan), reading("c", 7, 9e9)}, 1, true, 7, 0,
       {"c"}, {"a", "b"}},
      {"none used", {reading("a", 100, 5), silent("b")}, 1e6, false, 0, 0, {}, {}},
      {"nothing answered", {silent("a"), silent("b")}, 1e6, false, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = median_fresh_quotes(c.quotes, c.minimum);
    ASSERT_EQ(m.has_value(), c.some);
    // With no usable reading the result is empty as a whole, so the names of dropped sources are
    // lost too.
    if (!m) continue;
    EXPECT_DOUBLE_EQ(m->median, c.median);
    EXPECT_DOUBLE_EQ(m->spread, c.spread);
    EXPECT_EQ(m->sources, c.sources);
    EXPECT_EQ(m->dropped, c.dropped);
  }
}

// The lookup is case-sensitive, and a code it does not find is returned as its own symbol. Callers
// have to pass capitals, as the price lookup does after raising the letters. Several codes may
// share one sign, such as USD and MXN.
TEST(CurrencySymbol, ExactThreeByteCodesOnly) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"KRW", "₩"}, {"USD", "$"}, {"MXN", "$"}, {"JPY", "¥"}, {"CNY", "¥"}, {"EUR", "€"},
      {"GBP", "£"}, {"INR", "₹"}, {"PHP", "₱"}, {"THB", "฿"}, {"VND", "₫"}, {"TRY", "₺"},
      {"BRL", "R$"}, {"CHF", "CHF"}, {"krw", "krw"}, {"KRWX", "KRWX"}, {"", ""},
  };
  for (const auto& [code, symbol] : cases) EXPECT_EQ(currency_symbol(code), symbol) << code;
}

// Each lookup waits for the sources asked beside it, which the answer may
// not have waited for, so that the routes asked are all in the log.
class RvnPriceIn : public test::PriceSimTest {
 protected:
  // A failed lookup fails the test and gives null JSON, so the caller's later checks run on null
  // instead of stopping.
  Json price(std::string_view currency) {
    auto p = rvn_price_in(currency);
    EXPECT_TRUE(p) << p.message();
    EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
    return p ? rvn_price_json(*p) : Json();
  }
  // The counterpart of price(): success is the failure here, and it gives an empty text.
  std::string failure(std::string_view currency) {
    auto p = rvn_price_in(currency);
    EXPECT_FALSE(p);
    EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
    return p ? std::string() : p.message();
  }
};

TEST_F(RvnPriceIn, KrwDirectFromBothMarkets) {
  // Given in small letters; the answer carries the code in capitals.
  const Json p = price("krw");
  // The prices are 100 and 103: mean 101.5, spread 3 / 101.5 or about 0.0296, which is over the
  // 0.02 allowed and makes the price unstable. Comparing the written text pins the member order as
  // well.
  EXPECT_EQ(json_write(p),
            json_write(Json{{"currency", "KRW"},
                            {"rate", 101.5},
                            {"sources", {"업비트", "빗썸"}},
                            {"spread", 3 / 101.5},
                            {"unstable", true},
                            {"dropped", Json::array()},
                            {"direct", true},
                            {"symbol", "₩"}}));
  // The dollar road's sources were asked beside the won markets, in case
  // they gave nothing.
  EXPECT_EQ(sim().routes_in_steps({6}),
            (std::vector<std::string>{"binance", "bithumb", "frankfurter", "okx", "upbit_krw", "upbit_usdt"}));
}

struct KrwCase {
  const char* name;
  const char* config;
  double rate;
  std::vector<std::string> sources;
  std::vector<std::string> dropped;
  bool unstable;
};

// One usable won market is enough to stay on the direct road. A market that answered but was thin
// or priced at zero is named in dropped, while a silent one is not named at all. Prices of 99 and
// 101 give 2 / 100, exactly 0.02, and still count as stable.
TEST_F(RvnPriceIn, KrwWithOneMarketSilentThinOrOff) {
  const std::vector<KrwCase> cases = {
      {"bithumb thin", R"({"tickers":{"bithumb":{"price":"103","volume":"999999"}}})", 100, {"업비트"}, {"빗썸"}, false},
      {"bithumb silent", R"({"script":{"bithumb":{"kind":"close"}}})", 100, {"업비트"}, {}, false},
      {"bithumb price as number", R"({"script":{"bithumb":{"kind":"json","body":{"data":{"closing_price":103}}}}})",
       100, {"업비트"}, {}, false},
      {"upbit without turnover", R"({"tickers":{"upbit_krw":{"price":100,"volume":null}}})", 103, {"빗썸"}, {"업비트"},
       false},
      {"upbit zero price", R"({"tickers":{"upbit_krw":{"price":0,"volume":9e9}}})", 103, {"빗썸"}, {"업비트"}, false},
      {"spread 0.0149 is stable", R"({"tickers":{"bithumb":{"price":"101.5","volume":"2000000"}}})", 100.75,
       {"업비트", "빗썸"}, {}, false},
      {"spread exactly 0.02 is stable", R"({"tickers":{"upbit_krw":{"price":99,"volume":2e6},"bithumb":{"price":"101","volume":"2e6"}}})",
       100, {"업비트", "빗썸"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings back the default markets, so that a case changes only the routes its own config
    // names.
    sim().reset();
    sim().set(c.config);
    const Json p = price("KRW");
    EXPECT_DOUBLE_EQ(p["rate"].get<double>(), c.rate);
    EXPECT_EQ(p["sources"].get<std::vector<std::string>>(), c.sources);
    EXPECT_EQ(p["dropped"].get<std::vector<std::string>>(), c.dropped);
    EXPECT_EQ(p["unstable"], c.unstable);
    EXPECT_EQ(p["direct"], true);
    // The dollar sources were asked here too, but nothing of theirs may show in a direct answer.
    EXPECT_FALSE(p.contains("usd_rate"));
    EXPECT_FALSE(p.contains("fx"));
  }
}

TEST_F(RvnPriceIn, KrwSwitchesToTheDollarWhenNeitherMarketCounts) {
  // Upbit thin, Bithumb not JSON; OKX thin among the dollar markets.
  sim().set(R"({"script":{"bithumb":{"kind":"raw","body":"x"}},)"
            R"("tickers":{"upbit_krw":{"price":100,"volume":5},"okx":{"price":"0.021","volume":"10"}}})");
  const Json p = price("KRW");
  EXPECT_EQ(p["currency"], "KRW");
  EXPECT_EQ(p["direct"], false);
  // With OKX dropped, the dollar price is the mean of 0.020 and 0.030. Times 1400 won that gives
  // 35.
  EXPECT_DOUBLE_EQ(p["usd_rate"].get<double>(), 0.025);
  EXPECT_DOUBLE_EQ(p["fx"].get<double>(), 1400.0);
  EXPECT_DOUBLE_EQ(p["rate"].get<double>(), 0.025 * 1400.0);
  // The dollar markets are joined into one entry, and the rate service's label follows as the
  // second.
  EXPECT_EQ(p["sources"], Json({"바이낸스·업비트 (RVN/USD)", "ECB 2026-12-16"}));
  // Only the dollar markets' dropped names, then the note: the won markets'
  // names are not carried over.
  EXPECT_EQ(p["dropped"], Json({"OKX", std::string(kKrwSwitchNote)}));
  EXPECT_EQ(p["symbol"], "₩");
  // The member order of the answer through the dollar.
  std::vector<std::string> keys;
  // Walks the members in the order they are held, which is the order they are written in.
  for (const auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"currency", "rate", "sources", "spread", "unstable", "dropped", "direct",
                                            "usd_rate", "fx", "symbol"}));
  EXPECT_EQ(sim().routes_in_steps({6}),
            (std::vector<std::string>{"binance", "bithumb", "frankfurter", "okx", "upbit_krw", "upbit_usdt"}));
}

TEST_F(RvnPriceIn, KrwThroughTheDollarAsksSevenAtMostAndNoneForAKeptRate) {
  // An empty rate table makes the first rate service miss, so the second is asked as well: two won
  // markets, three dollar markets and two rate services make seven.
  sim().set(R"({"script":{"upbit_krw":{"kind":"close"},"bithumb":{"kind":"close"}},"ecb_rates":{}})");
  const Json first = price("KRW");
  EXPECT_DOUBLE_EQ(first["fx"].get<double>(), 1401.5);
  EXPECT_EQ(first["sources"][1], "exchangerate-api");
  EXPECT_EQ(sim().routes_in_steps({7}),
            (std::vector<std::string>{"binance", "bithumb", "erapi", "frankfurter", "okx", "upbit_krw", "upbit_usdt"}));
  const Json second = price("KRW");
  // The kept rate comes back with its label, so the answer names the same service without asking
  // it.
  EXPECT_EQ(second["sources"], first["sources"]);
  EXPECT_EQ(sim().routes().size(), 12u);  // five tickers again, no rate service
}

// The prices 0.020, 0.021 and 0.030 have their median at 0.021 and a spread of about 0.476, hence
// unstable.
TEST_F(RvnPriceIn, UsdDirectFromTheThreeDollarMarkets) {
  const Json p = price("usd");
  EXPECT_EQ(p["currency"], "USD");
  EXPECT_DOUBLE_EQ(p["rate"].get<double>(), 0.021);
  EXPECT_DOUBLE_EQ(p["spread"].get<double>(), 0.010 / 0.021);
  EXPECT_EQ(p["sources"], Json({"바이낸스", "OKX", "업비트"}));
  EXPECT_EQ(p["unstable"], true);
  EXPECT_EQ(p["direct"], true);
  EXPECT_EQ(p["symbol"], "$");
  // Eight members, as for a direct won price: no usd_rate and no fx.
  EXPECT_EQ(p.size(), 8u);
  EXPECT_EQ(sim().routes_in_steps({3}), (std::vector<std::string>{"binance", "okx", "upbit_usdt"}));
}

// A turnover of 999 is still too thin. The message names USD only when dollars were asked for; the
// other currencies get the text about the RVN price, because the market side failed and not their
// exchange rate.
TEST_F(RvnPriceIn, NoUsableDollarMarketFailsByCurrency) {
  const char* thin = R"({"tickers":{"binance":{"price":"0.02","volume":"999"},"okx":{"price":"0.02","volume":"1"},)"
                     R"("upbit_usdt":{"price":0.02,"volume":0}}})";
  sim().set(thin);
  EXPECT_EQ(failure("USD"), "지금은 USD 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
  EXPECT_EQ(sim().routes().size(), 3u);
  EXPECT_EQ(failure("EUR"), "지금은 RVN 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
  // Adds to the earlier setting and does not replace it. The dollar markets stay thin, so KRW has
  // no road left.
  sim().set(R"({"script":{"upbit_krw":{"kind":"close"},"bithumb":{"kind":"close"}}})");
  EXPECT_EQ(failure("KRW"), "지금은 RVN 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
  // The dollar asks no rate service; EUR and KRW asked theirs beside the
  // markets, once each.
  std::vector<std::string> rates;
  // Leaves only the requests to rate services, by passing over the tickers' paths.
  for (const std::string& path : sim().paths())
    if (!path.starts_with("/upbit") && !path.starts_with("/bithumb") && !path.starts_with("/binance") &&
        !path.starts_with("/okx"))
      rates.push_back(path);
  std::sort(rates.begin(), rates.end());
  EXPECT_EQ(rates, (std::vector<std::string>{"/frankfurter/v1/latest?from=USD&to=EUR",
                                             "/frankfurter/v1/latest?from=USD&to=KRW"}));
}

TEST_F(RvnPriceIn, OtherCodesGoThroughTheDollarAndKeepTheRate) {
  const Json p = price("JPY");
  // The median dollar price times the yen rate: 0.021 * 150.5 is 3.1605.
  EXPECT_DOUBLE_EQ(p["rate"].get<double>(), 0.021 * 150.5);
  EXPECT_EQ(p["sources"], Json({"바이낸스·OKX·업비트 (RVN/USD)", "ECB 2026-12-16"}));
  EXPECT_EQ(p["dropped"], Json::array());
  EXPECT_EQ(p["symbol"], "¥");
  EXPECT_EQ(sim().routes().size(), 4u);
  const Json again = price("JPY");
  EXPECT_EQ(again["fx"], p["fx"]);
  // Four requests the first time, three tickers and one rate; the second time only the tickers,
  // which makes seven.
  EXPECT_EQ(sim().routes().size(), 7u);
  // A code outside the symbol table is its own symbol.
  EXPECT_EQ(price("chf")["symbol"], "CHF");
}

// The dollar markets answered well, so the message blames the exchange rate and names the code.
// Both rate services were asked before giving up.
TEST_F(RvnPriceIn, NoRateForTheCode) {
  EXPECT_EQ(failure("XYZ"),
            "XYZ 환율을 가져오지 못했습니다. 이 통화를 아직 지원하지 않거나, 환율 기관이 지금 응답하지 않습니다.");
  EXPECT_EQ(sim().routes_in_steps({5}),
            (std::vector<std::string>{"binance", "erapi", "frankfurter", "okx", "upbit_usdt"}));
}

// Letters are raised to capitals before the check, and the message shows the result, so "kr" is
// reported as KR. Blanks are not trimmed: " KRW" is refused with its blank. "ÿen" has three
// characters but is no code either, as only plain letters count, though its first letter is raised
// too.
TEST_F(RvnPriceIn, NotACodeFailsBeforeAnyRequest) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {" KRW", " KRW"}, {"", ""}, {"kr", "KR"}, {"krwx", "KRWX"}, {"K1W", "K1W"}, {"ÿen", "ŸEN"},
  };
  for (const auto& [given, shown] : cases)
    EXPECT_EQ(failure(given), std::string(shown) + " 는 통화 코드가 아닙니다. JPY·EUR 처럼 세 글자로 적어 주세요.")
        << given;
  // Read after the loop, so it covers every case at once.
  EXPECT_TRUE(sim().routes().empty());
}

}  // namespace
}  // namespace qs::prices
