// What an order costs in RVN: the shop's currency, mixed menus turned into
// RVN, the quote from the injected price source, the developer-fee split,
// the stored expiry and fee, and the smallest amount.
#include "orders/order_quote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
#include "devfee/devfee_address.h"
#include "intake_test_support.h"
#include "orders/order_state.h"
#include "prices/price_quote.h"
#include "runtime/runtime.h"
#include "shop/menu_rules.h"
#include "shop/price_source.h"
#include "shop/rate_refusal.h"
#include "support/answer_json.h"
#include "support/order_views.h"
#include "support/waiting.h"

namespace qs::orders {
namespace {

using test_intake::line;

// In Unix seconds. The tests hand it to the pricing calls as the moment the order is made, so
// expected expiries are written as offsets from it, such as + 300.
constexpr int64_t kQuoteCreated = 1'800'000'000;

// The price source is set for the whole process, not held in state_. TearDown therefore clears it,
// or the next test would price against rates left behind by this one.
class QuotePricing : public ::testing::Test {
 protected:
  void SetUp() override { state_ = shop_server::empty_server_state(); }
  void TearDown() override { shop::set_price_source(nullptr); }
  shop_server::ServerState state_;
};

// Rates are units of a currency per 1 RVN, so conversion divides. Two coffees at 4500 won and a
// rate of 20 give 9000 / 20 = 450 RVN. The last case adds 3 / 0.02 = 150 for the mug and 4 * 0.5 =
// 2 for the stickers, which makes 602.
TEST_F(QuotePricing, CurrencyConversionAndQuoteForms) {
  // The first item names no currency and so takes the shop's, while "usd" is in lower case on
  // purpose: it still has to find the USD rate.
  const Json mixed_menu = test::parse(R"([
      {"name": "아메리카노", "price": 4500},
      {"name": "머그", "price": 3, "currency": "usd"},
      {"name": "스티커", "price": 0.5, "currency": "RVN"}])");
  // total is counted in the currency of the result, not in the shop's. The mixed menu in a KRW
  // shop therefore expects 450 with "RVN", where the plain won menu expects 9000 with "KRW".
  struct Case {
    const char* what;
    const char* shop_currency;
    Json menu;
    Json lines;
    std::set<std::string> failing;
    const char* currency;
    double total;
    double rvn;
  } cases[] = {
      {"an RVN shop never asks a price",
       "rvn",
       test::parse(R"([{"name": "아메리카노", "price": 1.5}])"),
       Json::array({line("아메리카노", 2)}),
       {},
       "RVN",
       3,
       3},
      {"KRW menu without currencies",
       "KRW",
       test::parse(R"([{"name": "아메리카노", "price": 4500}])"),
       Json::array({line("아메리카노", 2)}),
       {},
       "KRW",
       9000,
       450},
      {"four letters mean KRW",
       "KRWX",
       test::parse(R"([{"name": "아메리카노", "price": 4500}])"),
       Json::array({line("아메리카노", 2)}),
       {},
       "KRW",
       9000,
       450},
      {"menu currencies in any case equal to the shop's",
       "KRW",
       test::parse(R"([{"name": "아메리카노", "price": 4500, "currency": "krw"}])"),
       Json::array({line("아메리카노", 2)}),
       {},
       "KRW",
       9000,
       450},
      {"one USD item converts every order, a KRW-only one too",
       "KRW",
       mixed_menu,
       Json::array({line("아메리카노", 2)}),
       {},
       "RVN",
       450,
       450},
      {"KRW, USD and RVN lines at their own rates",
       "KRW",
       mixed_menu,
       Json::array({line("아메리카노", 2), line("머그", 1), line("스티커", 4)}),
       {},
       "RVN",
       602,
       602},
  };
  for (const auto& c : cases) {
    auto prices = test_intake::install_rates({{"KRW", 20}, {"USD", 0.02}});
    prices->failing = c.failing;
    Json profile = test_intake::cafe_profile(c.menu);
    profile["currency"] = c.shop_currency;
    state_.shop_profile->set(profile);
    // The amount the intake hands over: the menu total in the shop's currency.
    const shop::OrderLines lines = shop::stored_order_lines(c.lines);
    // Both the total and the lines go in. The total alone can't tell which part of it came from an
    // item in another currency, so converting a mixed menu needs the lines.
    auto priced = price_order(state_, shop::menu_order_total(c.menu, lines), lines, kQuoteCreated);
    ASSERT_TRUE(priced) << c.what << ": " << priced.message();
    EXPECT_EQ(priced->currency, c.currency) << c.what;
    EXPECT_DOUBLE_EQ(priced->total, c.total) << c.what;
    EXPECT_DOUBLE_EQ(priced->quote["rvn"].get<double>(), c.rvn) << c.what;
    EXPECT_EQ(priced->quote["expires_at"], kQuoteCreated + 300) << c.what;
    if (priced->currency == "RVN") {
      // Compared as written text, so an extra key or another key order fails too. The rvn figure
      // is written from the quote itself, because its value was already checked above.
      EXPECT_EQ(json_write(priced->quote),
                "{\"rvn\":" + json_write(priced->quote["rvn"]) +
                    ",\"currency\":\"RVN\",\"expires_at\":" + std::to_string(kQuoteCreated + 300) + "}")
          << c.what;
    } else {
      // The keys are gathered in iteration order and compared as a vector, so the check covers
      // their order as well as their presence.
      std::vector<std::string> keys;
      for (auto it = priced->quote.begin(); it != priced->quote.end(); ++it) keys.push_back(it.key());
      EXPECT_EQ(keys, (std::vector<std::string>{"amount", "currency", "symbol", "rvn", "rate", "sources", "unstable",
                                                "direct", "expires_at", "valid_seconds"}))
          << c.what;
      EXPECT_EQ(priced->quote["valid_seconds"], 300) << c.what;
    }
  }
}

// A won shop's order of a KRW, a USD and a EUR line: quoted only when every
// line's rate is read. A rate that is missing from its answer or whose
// lookup fails refuses the order with that rate's own failure, the first in
// the order's lines, and no line is ever counted at its face value.
TEST_F(QuotePricing, AMixedOrderIsQuotedOnlyWhenEveryLineConverts) {
  Json profile = test_intake::cafe_profile(test::parse(R"([
      {"name": "아메리카노", "price": 4500},
      {"name": "머그", "price": 3, "currency": "USD"},
      {"name": "컵", "price": 1, "currency": "EUR"}])"));
  profile["currency"] = "KRW";
  state_.shop_profile->set(profile);
  // The order of these lines matters: KRW, USD, EUR is also the order of the currencies table
  // below, and the refusal expected is that of the first bad line.
  const shop::OrderLines lines =
      shop::stored_order_lines(Json::array({line("아메리카노", 2), line("머그", 1), line("컵", 1)}));
  // The numeric values are used: a base-3 digit is cast to this enum, so readable must stay 0,
  // missing 1 and failing 2, or the loop must change with them.
  enum class Rate { readable, missing, failing };
  const std::vector<std::pair<std::string, double>> currencies = {{"KRW", 20}, {"USD", 0.02}, {"EUR", 0.025}};
  // Counts through all 3 * 3 * 3 states, one base-3 digit per currency with KRW lowest. Combo 5 is
  // 2 + 1 * 3 + 0 * 9: KRW failing, USD missing, EUR read, so the order must be refused with the
  // KRW lookup's text.
  for (int combo = 0; combo < 27; ++combo) {
    // A new source with no rates for each combination, so that no rate or failure set up for the
    // previous one carries over.
    auto prices = test_intake::install_rates({});
    std::string trace;
    std::optional<std::string> refusal;
    for (int i = 0, rest = combo; i < 3; ++i, rest /= 3) {
      const auto& [code, rate] = currencies[i];
      const Rate r = static_cast<Rate>(rest % 3);
      trace += code + (r == Rate::readable ? " read " : r == Rate::missing ? " missing " : " failing ");
      if (r == Rate::readable) prices->rates[code] = rate;
      // The currency stays in the table with a rate of 0, which leads to the bad-rate text.
      // Leaving it out altogether would count as a failed lookup, with a different message.
      if (r == Rate::missing) prices->rates[code] = 0;
      if (r == Rate::failing) prices->failing.insert(code);
      // Set once and then kept: later bad currencies must not replace the first one's message.
      if (r != Rate::readable && !refusal)
        refusal = r == Rate::missing ? std::string(prices::kBadRateText) : "시세를 가져오지 못했습니다 (" + code + ")";
    }
    // The amount is the bare sum of the figures, 9004, with no regard to currency. Dividing that
    // by the won rate would give 450.2, far from the 640 expected below, so a line taken at face
    // value shows up.
    auto priced = price_order(state_, 9000 + 3 + 1, lines, kQuoteCreated);
    if (refusal) {
      ASSERT_FALSE(priced) << trace << json_write(priced->quote);
      EXPECT_EQ(priced.message(), *refusal) << trace;
      continue;
    }
    ASSERT_TRUE(priced) << trace << priced.message();
    EXPECT_EQ(priced->currency, "RVN") << trace;
    // 450 + 150 + 40 = 640. A tolerance is used because the sum is made of floating-point
    // divisions that need not come out bit for bit the same.
    EXPECT_NEAR(priced->quote["rvn"].get<double>(), 9000 / 20.0 + 3 / 0.02 + 1 / 0.025, 1e-6) << trace;
  }
}

// Here the order has a single currency, so the rate is needed for the quote itself and not for
// converting lines. Three causes are kept apart by their texts: no rate found, a rate of 0, and no
// source installed at all.
TEST_F(QuotePricing, AFailedLookupForTheOrdersOwnQuoteFails) {
  state_.shop_profile->set(test_intake::cafe_profile());
  struct Case {
    const char* what;
    std::map<std::string, double> rates;
    std::string error;
  } cases[] = {
      {"no KRW rate", {}, "시세를 가져오지 못했습니다 (KRW)"},
      {"a rate of 0", {{"KRW", 0}}, "시세가 올바르지 않습니다."},
  };
  for (const auto& c : cases) {
    test_intake::install_rates(c.rates);
    auto priced = price_order(state_, 9000, shop::stored_order_lines(Json::array({line("아메리카노", 2)})), kQuoteCreated);
    ASSERT_FALSE(priced) << c.what;
    EXPECT_EQ(priced.message(), c.error) << c.what;
  }
  shop::set_price_source(nullptr);
  auto none = price_order(state_, 9000, shop::stored_order_lines(Json::array({line("아메리카노", 2)})), kQuoteCreated);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), shop::kNoPriceSourceText);
}

// A won rate the test turns on, asked from the runtime's threads too.
class SwitchedRate final : public shop::PriceSource {
 public:
  std::atomic<double> krw{0};
  // Raised when an ask finishes, whether with a rate or a refusal. Tests compare it with an
  // earlier reading to prove how many asks took place.
  std::atomic<int> answered{0};
  // Counts the asks that arrived while stalling was on. It is never lowered, so it tells that an
  // ask has got into the source, not how many are still waiting.
  std::atomic<int> stalled{0};
  // The next asks wait until go_on().
  void stall() {
    std::lock_guard lock(mu_);
    stalling_ = true;
  }
  void go_on() {
    {
      std::lock_guard lock(mu_);
      stalling_ = false;
    }
    // Notified after the lock is released, so a woken ask can take the mutex at once.
    moved_.notify_all();
  }
  // The rate is loaded only after the wait, so an ask held by stall() answers with the rate in
  // force when it is let go, not the one at its start.
  Result<shop::PriceAnswer> rvn_price_in(std::string_view currency) override {
    {
      std::unique_lock lock(mu_);
      if (stalling_) ++stalled;
      moved_.wait(lock, [&] { return !stalling_; });
    }
    const double rate = krw.load();
    // Counts from a destructor so that both returns below are covered. It runs after the result is
    // built but before the caller has it, so a raised count doesn't yet mean that the caller has
    // acted on the answer.
    struct Count {
      std::atomic<int>& n;
      ~Count() { ++n; }
    } count{answered};
    if (!(rate > 0)) return fail("지금은 RVN 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
    return shop::PriceAnswer{Json{{"currency", std::string(currency)},
                                  {"symbol", "₩"},
                                  {"rate", rate},
                                  {"sources", 2},
                                  {"unstable", false},
                                  {"direct", true}},
                             now_unix()};
  }

 private:
  std::mutex mu_;
  std::condition_variable moved_;
  bool stalling_ = false;
};

class RefusedRates : public QuotePricing {
 protected:
  // The base SetUp runs first because it replaces state_, which would drop a profile stored before
  // it. The test clock takes milliseconds, hence the factor of 1000.
  void SetUp() override {
    QuotePricing::SetUp();
    set_test_clock_ms(kQuoteCreated * 1000);
    state_.shop_profile->set(test_intake::cafe_profile());
    shop::set_price_source(source_);
  }
  // go_on() comes first: a test that stops early at an ASSERT may leave an ask waiting on a
  // runtime thread, and nothing else would wake it.
  void TearDown() override {
    source_->go_on();
    QuotePricing::TearDown();
    clear_test_clock();
  }
  // Not a plain query: each call that returns false adds one refused order to the board, so the
  // number of calls decides the "orders" value that the tests expect.
  bool priced() {
    return price_order(state_, 9000, shop::stored_order_lines(Json::array({line("아메리카노", 2)})), kQuoteCreated)
        .ok();
  }
  // Reading the board can have an effect: while a refusal stands, a read may start a new ask of
  // the price source in the background.
  Json board() { return test::answer_json(order_states(state_)); }
  std::shared_ptr<SwitchedRate> source_ = std::make_shared<SwitchedRate>();
};

// Every order refused for want of a won rate counts on the board, with the
// source's words, until an order is priced again.
TEST_F(RefusedRates, TheBoardSaysRefusedOrdersUntilAnOrderIsPriced) {
  EXPECT_FALSE(board().contains("rate_refused"));
  EXPECT_FALSE(priced());
  set_test_clock_ms((kQuoteCreated + 30) * 1000);
  EXPECT_FALSE(priced());
  const Json refused = board()["rate_refused"];
  // since is the time of the first refusal and stays put, while at moves to the latest one, 30
  // seconds on. Both orders share one entry for the currency.
  EXPECT_EQ(refused, test::parse(R"([{"currency": "KRW", "since": 1800000000, "at": 1800000030, "orders": 2,
      "why": "지금은 RVN 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다."}])"))
      << refused;
  source_->krw = 20;
  EXPECT_TRUE(priced());
  EXPECT_FALSE(board().contains("rate_refused")) << board();

  // A rate of 0 is no rate either; a source installed afresh has refused nothing.
  source_->krw = 0;
  test_intake::install_rates({{"KRW", 0}});
  EXPECT_FALSE(priced());
  EXPECT_EQ(board()["rate_refused"][0]["why"], prices::kBadRateText);
  // Installing is what clears the refusals, not the identity of the object: this same source
  // refused two orders earlier in the test.
  shop::set_price_source(source_);
  EXPECT_FALSE(board().contains("rate_refused"));
}

// With no order coming, the board's reads ask the source again, one ask at
// a time and the next a few seconds after the last one ended: a rate that
// is back ends the refusal by itself within seconds.
TEST_F(RefusedRates, TheBoardsReadsAskAgainSecondsAfterTheLastAskEnded) {
  EXPECT_FALSE(priced());
  // Taken as a baseline after the refused order, which asked the source too. The checks below then
  // count only the asks started by the board.
  const int asked = source_->answered;
  // The source stalls: no read asks again while its ask is out.
  source_->stall();
  // The read has to return while its own ask is stuck in the source. If it waited for the answer,
  // this thread would never reach go_on().
  EXPECT_TRUE(board().contains("rate_refused"));
  ASSERT_TRUE(test::eventually([&] { return source_->stalled == 1; }));
  // Thirty seconds pass with the ask still out. Elapsed time alone must not permit a second one,
  // and the count of asked + 1 below would reveal it.
  set_test_clock_ms((kQuoteCreated + 30) * 1000);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(board().contains("rate_refused"));
  source_->go_on();
  ASSERT_TRUE(test::eventually([&] { return source_->answered == asked + 1; }));
  // The gap runs from the stalled ask's end.
  source_->krw = 20;
  // One second short of the gap, measured from + 30. The rate is already 20, so an ask made too
  // early would end the refusal and fail the loop.
  set_test_clock_ms((kQuoteCreated + 30 + shop::kRefusalAskGapSeconds - 1) * 1000);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(board().contains("rate_refused")) << "asked again within the gap";
  EXPECT_EQ(source_->answered, asked + 1);
  set_test_clock_ms((kQuoteCreated + 30 + shop::kRefusalAskGapSeconds) * 1000);
  // The ask runs in the background, so the first read may still show the refusal. Polling works
  // because each try reads the board: one starts the ask and a later one sees its result.
  EXPECT_TRUE(test::eventually([&] { return !board().contains("rate_refused"); }));
}

// A won rate the test answers, fails or holds until it lets the answer go.
class HeldRate final : public shop::PriceSource {
 public:
  std::atomic<bool> failing{true};
  std::atomic<double> krw{0};
  std::atomic<bool> held{false};
  std::atomic<int> asked{0};
  // Good for one call per object: a std::promise throws when its value is set twice. Once
  // released, the gate stays open for later asks.
  void release() { released_.set_value(); }
  Result<shop::PriceAnswer> rvn_price_in(std::string_view currency) override {
    ++asked;
    if (held) gate_.wait();
    if (failing) return fail("지금은 RVN 시세를 가져오지 못했습니다. RVN 금액으로만 받을 수 있습니다.");
    return shop::PriceAnswer{Json{{"currency", std::string(currency)},
                                  {"symbol", "₩"},
                                  {"rate", krw.load()},
                                  {"sources", 2},
                                  {"unstable", false},
                                  {"direct", true}},
                             now_unix()};
  }

 private:
  std::promise<void> released_;
  // Must stay declared after released_, since members are initialized in declaration order and
  // this one takes its future from that promise. It is shared so that several asks can wait on it.
  std::shared_future<void> gate_ = released_.get_future().share();
};

// The board's own ask is answered with a rate of 0: no rate, so the
// refusal stands.
TEST_F(RefusedRates, ARateOfZeroReadAgainEndsNoRefusal) {
  auto zero = std::make_shared<HeldRate>();
  zero->failing = false;
  shop::set_price_source(zero);
  EXPECT_FALSE(priced());
  const int asked = zero->asked;
  EXPECT_TRUE(board().contains("rate_refused"));
  ASSERT_TRUE(test::eventually([&] { return zero->asked > asked; }));
  // asked rises on entry, so at this point the answer may still be on its way. Waiting for the
  // runtime to go idle makes sure it has been dealt with before the board is checked.
  ASSERT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
  const Json refused = board()["rate_refused"];
  ASSERT_EQ(refused.size(), 1u) << board();
  // Still 1: the board's own ask also got an unusable rate, but it is not an order and must not be
  // counted as one.
  EXPECT_EQ(refused[0]["orders"], 1);
  EXPECT_EQ(refused[0]["why"], prices::kBadRateText);
}

// An answer that comes after its source was replaced is for nobody: it
// ends no refusal of the source after it, whichever read asked it (the
// board's ask again, or the kept won rate's).
TEST_F(RefusedRates, ALateAnswerOfAReplacedSourceEndsNoRefusalOfTheNext) {
  for (const bool kept_rate_asks : {false, true}) {
    SCOPED_TRACE(kept_rate_asks ? "the kept rate's ask" : "the board's ask");
    // A new source for each round, because its gate can be released only once.
    auto late = std::make_shared<HeldRate>();
    shop::set_price_source(late);
    // Must come before held is set. The order asks on this thread and would block at the gate,
    // which only this thread opens. Its refusal is also what gives the board a reason to ask
    // again.
    EXPECT_FALSE(priced());
    late->held = true;
    late->failing = false;
    // The held ask will come back with a good rate. Only such an answer could wrongly end the next
    // source's refusal, so a failing one would prove nothing.
    late->krw = 20;
    const int asked = late->asked;
    if (kept_rate_asks)
      (void)shop::kept_krw_rate();
    else
      EXPECT_TRUE(board().contains("rate_refused"));
    ASSERT_TRUE(test::eventually([&] { return late->asked > asked; }));

    // Swapped only once the ask is known to be inside the old source. The local pointer keeps that
    // source alive for release().
    shop::set_price_source(source_);
    EXPECT_FALSE(priced());
    late->release();
    ASSERT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
    const Json refused = board()["rate_refused"];
    ASSERT_EQ(refused.size(), 1u) << board();
    // One order, not two: the refusal under the replaced source went with it, and the one under
    // the new source outlived the late answer.
    EXPECT_EQ(refused[0]["orders"], 1);
    // The late rate of 20 must not have been kept as the won rate either, whichever read had asked
    // for it.
    EXPECT_EQ(shop::kept_krw_rate(), std::nullopt);
  }
}

// The fee is one hundredth of the quote: 100 RVN splits into 1 and 99. When no fee is collected
// the shop gets the full 100, and the breakdown gains a skip_reason as its last key.
TEST(QuoteFee, SplitWithAndWithoutAFeeAddress) {
  const Json quote = Json{{"rvn", 100}, {"expires_at", kQuoteCreated + 300}};
  devfee::set_devfee_address_for_tests("RDevFeeAddressForTests1234567");
  FeeSplit with = order_fee(quote);
  EXPECT_EQ(with.fee, test::rvn(1));
  EXPECT_EQ(with.shop_gets, test::rvn(99));
  EXPECT_EQ(with.breakdown["collected"], true);
  devfee::set_devfee_address_for_tests("");
  FeeSplit without = order_fee(quote);
  // Put back before the checks, since the address is set for the whole process and other tests
  // would otherwise see this one's.
  devfee::set_devfee_address_for_tests(std::nullopt);
  EXPECT_EQ(without.fee, Amount());
  EXPECT_EQ(without.shop_gets, test::rvn(100));
  EXPECT_EQ(without.breakdown["skip_reason"], "개발비 주소가 정해지지 않았습니다");
  std::vector<std::string> keys;
  for (auto it = without.breakdown.begin(); it != without.breakdown.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "shop_gets", "fee", "fee_rate", "fee_address", "collected",
                                            "skip_reason"}));
  // An amount given as text is not parsed: the split treats it as zero and does not throw.
  EXPECT_EQ(order_fee(Json{{"rvn", "100"}}).shop_gets, Amount());
}

TEST(QuoteMinimum, AmountsBelowOneHundredthAreRefusedInPlainDecimals) {
  const std::string tail =
      " RVN)은 너무 작아 보낼 수 없습니다. 레이븐이 나를 수 있는 제일 작은 값은 0.01 RVN 입니다. 가게에 말씀해 "
      "주세요 — 값이 잘못 적혀 있습니다.";
  // shown is the figure as the customer reads it: no exponent for 0.00000001, no minus sign for
  // -0.0, and "0" when the quote has no rvn. With nine decimals, 0.009999999 would become 0.01 and
  // pass if it were first rounded to eight.
  struct Case {
    Json quote;
    const char* shown;  // nullptr: accepted
  } cases[] = {
      {Json{{"rvn", 0.005}}, "0.005"},
      {Json{{"rvn", 0.00999999}}, "0.00999999"},
      {Json{{"rvn", 0.009999999}}, "0.009999999"},  // not rounded up to the smallest amount
      {Json{{"rvn", 0.00000001}}, "0.00000001"},
      {Json{{"rvn", 0}}, "0"},
      {Json{{"rvn", -0.0}}, "0"},
      {Json::object(), "0"},
      {Json{{"rvn", 0.01}}, nullptr},
      {Json{{"rvn", 12000}}, nullptr},
  };
  for (const auto& c : cases) {
    auto refused = minimum_amount_refusal(c.quote);
    if (!c.shown) {
      EXPECT_FALSE(refused) << json_write(c.quote);
      continue;
    }
    ASSERT_TRUE(refused) << json_write(c.quote);
    EXPECT_EQ(refused->text, "이 금액(" + std::string(c.shown) + tail) << json_write(c.quote);
    // The page words it from the same figures.
    EXPECT_EQ(json_write(record_json(refused->terms)),
              R"({"kind":"too_small","amount":")" + std::string(c.shown) + R"(","least":"0.01"})")
        << json_write(c.quote);
  }
}

class QuoteTables : public ::testing::Test {
 protected:
  void SetUp() override { state_ = shop_server::empty_server_state(); }
  static std::string addr(const char* kind, int i) { return std::string(kind) + std::to_string(i); }
  shop_server::ServerState state_;
};

// Only an integer expires_at is taken over. The float 1.8e9 equals the creation time itself, so
// using it would give an expiry 300 seconds earlier than the expected default.
TEST_F(QuoteTables, ExpiryFromTheQuoteOrFiveMinutes) {
  struct Case {
    const char* address;
    Json quote;
    int64_t until;
  } cases[] = {
      {"R-int", Json{{"expires_at", kQuoteCreated + 120}}, kQuoteCreated + 120},
      {"R-missing", Json::object(), kQuoteCreated + 300},
      {"R-float", Json{{"expires_at", 1.8e9}}, kQuoteCreated + 300},
      {"R-text", Json{{"expires_at", "1800000300"}}, kQuoteCreated + 300},
  };
  for (const auto& c : cases) record_quote_expiry_and_fee(state_, c.address, c.quote, test::rvn(0.25), kQuoteCreated);
  const auto untils = test::side_of(state_, &Order::until);
  const auto fees = test::side_of(state_, &Order::fee);
  for (const auto& c : cases) {
    EXPECT_EQ(untils.at(c.address), c.until) << c.address;
    EXPECT_EQ(fees.at(c.address), test::rvn(0.25)) << c.address;
  }
}

TEST_F(QuoteTables, LapsedExpiriesGoOncePastTheLimit) {
  test::edit_side(state_, &Order::until, [&](auto& m) {
    // old0 expires exactly at the creation time and still counts as lapsed, while live0, one
    // second later, does not. These two entries pin the boundary.
    for (int i = 0; i < 250; ++i) m[addr("old", i)] = kQuoteCreated - i;  // at or before created
    for (int i = 0; i < 250; ++i) m[addr("live", i)] = kQuoteCreated + 1 + i;
  });
  // 501 entries: the 250 lapsed ones go.
  record_quote_expiry_and_fee(state_, "R-500th", Json::object(), Amount(), kQuoteCreated);
  // The 250 live entries plus the new one, whose expiry is 300 seconds ahead because its quote
  // names none.
  EXPECT_EQ(test::side_of(state_, &Order::until).size(), 251u);
  const auto untils = test::side_of(state_, &Order::until);
  EXPECT_FALSE(untils.contains("old0"));
  EXPECT_TRUE(untils.contains("live0"));
  EXPECT_TRUE(untils.contains("R-500th"));
}

TEST_F(QuoteTables, FeeTableKeepsOrdersClaimsAndTheNewAddressOnly) {
  // Orders and claims are set up first because the cleanup of the fee table goes by them: a fee
  // stays if its address has either. The "stale" addresses get a fee and nothing else.
  test::edit_till(state_, [&](auto& m) {
    for (int i = 0; i < 100; ++i) m[addr("order", i)] = OrderProgress{"waiting", kQuoteCreated, 0};
  });
  test::edit_claims(state_, [&](auto& m) {
    for (int i = 0; i < 100; ++i) m[addr("claim", i)] = Claim{"offer", "Rdeliver"};
  });
  test::edit_side(state_, &Order::fee, [&](auto& m) {
    for (int i = 0; i < 100; ++i) m[addr("order", i)] = test::rvn(0.1);
    for (int i = 0; i < 100; ++i) m[addr("claim", i)] = test::rvn(0.2);
    for (int i = 0; i < 299; ++i) m[addr("stale", i)] = test::rvn(0.3);
  });
  // 499 + 1 = 500: at the limit nothing goes.
  store_order_fee(state_, "new-a", test::rvn(0.4));
  EXPECT_EQ(test::side_of(state_, &Order::fee).size(), 500u);
  // 501: every stale entry goes, the newcomer stays although it is neither.
  store_order_fee(state_, "new-b", test::rvn(0.5));
  const auto fees = test::side_of(state_, &Order::fee);
  // 100 orders + 100 claims + new-b = 201. new-a goes with the stale ones: being the newcomer
  // protects an address only during the call that stores it.
  EXPECT_EQ(fees.size(), 201u);
  EXPECT_TRUE(fees.contains("order99"));
  EXPECT_TRUE(fees.contains("claim0"));
  EXPECT_TRUE(fees.contains("new-b"));
  EXPECT_FALSE(fees.contains("new-a"));
  EXPECT_FALSE(fees.contains("stale0"));
}

}  // namespace
}  // namespace qs::orders
