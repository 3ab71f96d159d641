/*
 * Exercises the shop code against a simulated node: tests queue canned replies or failures for
 * chosen RPC methods, run a shop function or its command, then compare the answer and often the
 * list of calls the node received. The fixture starts with a fake price source, three peers and an
 * empty payout folder, since the price source and the folder outlive a single test. Payment checks
 * judge by a won rate kept from an earlier ask, so tests load that rate, or wait for the
 * background ask, before expecting an unconfirmed payment to be accepted. Order payments answer
 * through a callback, which a helper turns into a blocking result.
 */
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "platform/headless_shell.h"
#include "runtime/runtime.h"
#include "shop/order_payments.h"
#include "shop/pay_order.h"
#include "shop/price_source.h"
#include "shop/shop_chain.h"
#include "shop/shop_commands.h"
#include "support/answer_json.h"
#include "support/fixture_node_call.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/waiting.h"
#include "wallet/wallet_session.h"

namespace qs::shop {
namespace {

using test::parse;

// Prices the test sets, and the currencies asked.
class FakePrices final : public PriceSource {
 public:
  // Records the currency before it looks at the rate, so asks that end in failure are counted too.
  // The rate is passed on as raw Json, which lets a test feed a zero, a negative number or a
  // string where a number belongs. The lock is needed because the payment check may ask from
  // another thread than the one that sets the rate.
  Result<PriceAnswer> rvn_price_in(std::string_view currency) override {
    std::lock_guard lock(mu_);
    asked_.emplace_back(currency);
    if (!rate_) return fail("price service down");
    return PriceAnswer{Json{{"currency", std::string(currency)}, {"rate", *rate_}}, now_unix()};
  }
  // An empty optional makes the asks that follow fail; it does not take back a rate the payment
  // check has already kept.
  void set(std::optional<Json> rate) {
    std::lock_guard lock(mu_);
    rate_ = std::move(rate);
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  std::mutex mu_;
  std::optional<Json> rate_;
  std::vector<std::string> asked_;
};

// Names of the node calls logged after the first `skip` entries, in order. Tests take the log's
// size first and pass it here. Calls starting with "sim_" steer or inspect the simulator, so they
// are left out; otherwise a test's own queries would show up among the calls of the code it
// measures.
std::vector<std::string> calls_since(test::SimEnv& env, std::size_t skip) {
  std::vector<std::string> out;
  const Json all = env.result("sim_calls");
  for (std::size_t i = skip; i < all.size(); ++i)
    if (!all[i].get<std::string>().starts_with("sim_")) out.push_back(all[i]);
  return out;
}

// An outside payment; its transaction id.
std::string receive(test::SimEnv& env, const std::string& address, const std::string& amount, int confirmations = 0) {
  // The node's reply is JSON text, so parsing it strips the quotes from the txid. With the default
  // of zero confirmations the payment stays unconfirmed.
  return parse(env.node.receive(address, amount, confirmations)).get<std::string>();
}

// The parameters of the last `method` call the node received.
std::string last_params(test::SimEnv& env, const std::string& method) {
  // Walks the log backwards so that the newest call wins when a method was called several times.
  // The parameters come back as JSON text, and a method that was never called gives an empty
  // string.
  const Json log = env.result("sim_call_log");
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if ((*it)["method"] == method) return json_write((*it)["params"]);
  return "";
}

std::string new_address(test::SimEnv& env, const std::string& label) {
  return env.result("getnewaddress", json_write(Json::array({label}))).get<std::string>();
}

// A total that amount_from_rvn refuses becomes a default Amount instead of failing here, so what
// the test sees is pay_order's own answer to it.
PayOrder order_of(std::string shop, double total, double rate, std::string fee) {
  return PayOrder{std::move(shop), amount_from_rvn(total).value_or(Amount()), rate, std::move(fee)};
}

// Turns the callback of pay_order into a return value by blocking on a future. The lambda holds
// the promise by reference, which works because this frame stays alive until the value is set. The
// callback has to run exactly once: a second set_value would throw, and no call at all would block
// the test.
Result<Json> pay(PayOrder order, std::optional<std::string> passphrase) {
  std::promise<Result<Json>> answered;
  auto future = answered.get_future();
  pay_order(std::move(order), wallet::share_passphrase(std::move(passphrase)),
            [&](Result<Json> r) { answered.set_value(std::move(r)); });
  return future.get();
}

// The payments of `all` whose txid is one of `txids`, by txid.
std::map<std::string, Json> by_txid(const Json& all, const std::vector<std::string>& txids) {
  // Payments made by other tests on the same node are dropped, so a listing of the whole wallet
  // can still be counted. Looking up an absent txid in the returned map with [] inserts an empty
  // Json, so tests that care about presence use size() or count().
  std::map<std::string, Json> out;
  for (const Json& p : all["payments"])
    if (std::find(txids.begin(), txids.end(), p["txid"].get<std::string>()) != txids.end()) out[p["txid"]] = p;
  return out;
}

// Shared ground for the tests that need an unencrypted wallet on a running node. It owns the fake
// price source jointly with the global slot, so a test can change the rate after installing it.
class ShopNode : public test::SimSuite {
 protected:
  // The base set-up runs first because env_ is used right after it. Peers matter since a payment
  // without a block is refused when the node has none. The payout folder is emptied because a
  // pending order left by one test would make the next payment answer that an earlier one is
  // unconfirmed.
  void SetUp() override {
    SimSuite::SetUp();
    prices_ = std::make_shared<FakePrices>();
    set_price_source(prices_);
    env_->node.set_peers(3);
    std::error_code ec;
    std::filesystem::remove_all(payout::payout_folder(), ec);
  }
  // Empties the global slot so that later tests do not ask this test's fake.
  void TearDown() override { set_price_source(nullptr); }
  // ASSERT_TRUE returns only from this helper, so after a failed write the calling test is marked
  // failed but keeps running.
  void write_shop(const std::string& text) {
    ASSERT_TRUE(write_file_atomic(app_home_path("shop.json"), text));
  }
  std::shared_ptr<FakePrices> prices_;
};

// Eight receipts go in and the check has to pick and judge them: by label first, then by
// confirmations, conflicts and the won value of the amount.
TEST_F(ShopNode, PaymentCheckFiltersAndJudges) {
  // The four labels probe the filter. "order" and the "sell:" form are taken, while "Order" and
  // "orders" are not, so the match is case-sensitive and a longer word does not pass for "order".
  const std::string order_addr = new_address(*env_, "order");
  const std::string sell_addr = new_address(*env_, "sell:");
  const std::string other_addr = new_address(*env_, "Order");
  const std::string plain_addr = new_address(*env_, "orders");
  // Mined first: a mined block confirms everything that waits.
  const std::string mined = receive(*env_, sell_addr, "5000", 2);
  // At 25 won per RVN, 1200 RVN is exactly 30,000 won and still within the bound, while 1200.5 RVN
  // is 30,012.5 won and just over it.
  const std::string small = receive(*env_, order_addr, "1200");
  const std::string big = receive(*env_, order_addr, "1200.5");
  const std::string sold = receive(*env_, sell_addr, "3");
  const std::string shadowed = receive(*env_, order_addr, "1");
  const std::string replaced = receive(*env_, order_addr, "2");
  const std::string elsewhere = receive(*env_, other_addr, "1");
  const std::string unlabelled = receive(*env_, plain_addr, "1");
  // The two conflicts differ in outcome. The first leaves the payment waiting with a rival beside
  // it, seen below as conflicts 1. The second replaces the payment, seen below as confirmations
  // -1.
  env_->result("sim_conflict", json_write(Json::array({{{"txid", shadowed}}})));
  env_->result("sim_conflict", json_write(Json::array({{{"txid", replaced}, {"replaced", true}}})));
  const std::vector<std::string> ours = {small, big, sold, mined, shadowed, replaced, elsewhere, unlabelled};

  // 30,000 won at 25 won per RVN: up to 1200 RVN may be taken unconfirmed.
  prices_->set(25);
  // The check never waits for a price, so the rate has to be kept before it runs; without this
  // step even the small payment would be refused.
  refresh_kept_krw_rate_for_tests();
  auto checked = check_order_payments("", 1);
  ASSERT_TRUE(checked) << checked.message();
  auto p = by_txid(*checked, ours);
  // Of the eight, only the receipts labelled "Order" and "orders" fall away. The conflicted and
  // replaced ones stay listed, so the shop can see them, but are not to be accepted.
  ASSERT_EQ(p.size(), 6u) << json_write(*checked);
  EXPECT_FALSE(p.count(elsewhere));
  EXPECT_FALSE(p.count(unlabelled));
  // Compared as text so that the key order and the null fields are pinned as well. The time is
  // copied from the answer because it differs from run to run.
  EXPECT_EQ(json_write(p[small]), R"({"txid":")" + small + R"(","address":")" + order_addr +
                                      R"(","amount":1200.0,"asset_name":null,"label":"order","time":)" +
                                      json_write(p[small]["time"]) +
                                      R"(,"confirmations":0,"settled":false,"conflicts":0,"clean_unconfirmed":true,)"
                                      R"("accept_now":true,"message":null})");
  // Being clean and being acceptable are separate answers: this payment has no conflict and is
  // refused for its amount alone.
  EXPECT_EQ(p[big]["accept_now"], false);
  EXPECT_EQ(p[big]["clean_unconfirmed"], true);
  EXPECT_EQ(p[sold]["label"], "sell:");
  // 5000 RVN is worth 125,000 won here, far above the bound, yet it is accepted: the bound applies
  // to payments still waiting for a block.
  EXPECT_EQ(p[mined]["confirmations"], 2);
  EXPECT_EQ(p[mined]["settled"], true);
  EXPECT_EQ(p[mined]["accept_now"], true);
  EXPECT_EQ(p[shadowed]["conflicts"], 1);
  EXPECT_EQ(p[shadowed]["clean_unconfirmed"], false);
  EXPECT_EQ(p[shadowed]["accept_now"], false);
  EXPECT_EQ(p[replaced]["confirmations"], -1);
  EXPECT_EQ(p[replaced]["settled"], false);
  EXPECT_EQ(p[replaced]["accept_now"], false);

  // min_conf 0 settles what is not negative.
  auto loose = by_txid(*check_order_payments("", 0), ours);
  EXPECT_EQ(loose[small]["settled"], true);
  EXPECT_EQ(loose[replaced]["settled"], false);

  // One address lists its receipts whatever their label, and only those.
  auto one = check_order_payments(other_addr, 1);
  // The receipt labelled "Order" was filtered out of the whole listing above, and naming its
  // address brings it back.
  ASSERT_TRUE(one);
  ASSERT_EQ((*one)["payments"].size(), 1u);
  EXPECT_EQ((*one)["payments"][0]["txid"], elsewhere);
}

// One payment of 100 RVN is judged under different prices, currencies and peer counts. The limit
// in RVN is 30,000 divided by the won rate.
TEST_F(ShopNode, SmallPaymentBoundIsInWonWhateverTheCurrency) {
  const std::string addr = new_address(*env_, "order");
  const std::string tx = receive(*env_, addr, "100");
  struct Case {
    const char* shop;
    std::optional<Json> rate;
    int peers;
    bool accept;
  };
  // Worked limits: a rate of 400 gives 75 RVN, below the 100 paid, so it is refused; a rate of 300
  // gives exactly 100 and is accepted. A missing, zero, negative or non-numeric rate gives no
  // limit at all, and then nothing unconfirmed is taken. The last row has a good rate and fails on
  // peers alone.
  const Case cases[] = {
      {R"({"currency":"KRW"})", Json(1), 3, true},     // limit 30,000 RVN
      {R"({"currency":"USD"})", Json(1), 3, true},     // still won: the USD price is never asked
      {R"({"currency":"USD"})", Json(400), 3, false},  // limit 75 RVN
      {R"({"currency":"KRW"})", Json(300), 3, true},   // exactly the limit
      {R"({"currency":"KRW"})", std::nullopt, 3, false},
      {R"({"currency":"KRW"})", Json(0), 3, false},
      {R"({"currency":"KRW"})", Json(-3), 3, false},
      {R"({"currency":"KRW"})", Json("1"), 3, false},
      {R"({"currency":"KRW"})", Json(1), 0, false},  // no peers
  };
  for (const auto& c : cases) {
    write_shop(c.shop);
    // The order matters: the source is installed, then given its rate, then asked once. A row
    // without a usable rate would otherwise be judged by the rate of the row before it.
    set_price_source(prices_);  // nothing kept from the case before
    prices_->set(c.rate);
    refresh_kept_krw_rate_for_tests();
    env_->node.set_peers(c.peers);
    // With min_conf 0 a payment without a block already counts as settled, so this also shows that
    // accept_now does not simply follow settled.
    auto p = by_txid(*check_order_payments(addr, 0), {tx});
    EXPECT_EQ(p[tx]["accept_now"], c.accept) << c.shop << " " << (c.rate ? json_write(*c.rate) : "no price");
  }
  // The fake records failed asks too, so this covers the rows without a price and the rows whose
  // shop sells in USD.
  for (const std::string& currency : prices_->asked()) EXPECT_EQ(currency, "KRW");
}

// Exchanges that hang until the test lets them answer, as a network that
// stalls does; `answer` decides what they say once let go.
class HeldPrices final : public PriceSource {
 public:
  // The ask is counted before it blocks, so a test can see that it has started. Waiting on the
  // condition variable releases the mutex, which is what lets asked() and let_go() run meanwhile.
  // The wait ends after 20 seconds even if nobody lets go, and then fails for lack of an answer.
  Result<PriceAnswer> rvn_price_in(std::string_view currency) override {
    std::unique_lock lock(mu_);
    ++asked_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
    if (!answer_) return fail("price service down");
    return PriceAnswer{Json{{"currency", std::string(currency)}, {"rate", *answer_}}, now_unix()};
  }
  // Once opened the gate stays open: later asks return at once, and a second call only changes
  // what they say. An empty answer makes them fail.
  void let_go(std::optional<double> answer) {
    std::lock_guard lock(mu_);
    open_ = true;
    answer_ = answer;
    cv_.notify_all();
  }
  int asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }
  ~HeldPrices() override { let_go(std::nullopt); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  std::optional<double> answer_;
  int asked_ = 0;
};

// The check judges by the rate kept from the last answer and asks again
// beside itself: while the exchanges hang it answers (taking nothing
// unconfirmed before a first rate), asks once a minute however often it
// runs, and a failed answer later keeps the rate it had.
TEST_F(ShopNode, PaymentCheckNeverWaitsOnTheExchanges) {
  auto held = std::make_shared<HeldPrices>();
  set_price_source(held);
  // The clock is pinned so that the once-a-minute rule depends on the test's own steps and not on
  // how long they take. The guard below gives the real clock back on every way out, including a
  // failed ASSERT.
  set_test_clock_ms(1'800'000'000'000);
  struct Restore {
    ~Restore() { clear_test_clock(); }
  } restore;
  const std::string addr = new_address(*env_, "order");
  const std::string tx = receive(*env_, addr, "100");
  // The exchanges have not answered when these return: they did not wait.
  for (int i = 0; i < 3; ++i) {
    // Each round returns while the source is still blocked. Three rounds at one clock reading must
    // lead to a single ask, which is checked after the loop.
    auto p = by_txid(*check_order_payments(addr, 0), {tx});
    EXPECT_EQ(p[tx]["accept_now"], false) << "no rate kept yet";
  }
  // The ask runs on another thread, so its start is polled for before the exact count is compared.
  ASSERT_TRUE(test::eventually([&] { return held->asked() >= 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(held->asked(), 1) << "one ask a minute";
  // 30,000 won at 25 won per RVN: the 100 RVN may be taken unconfirmed.
  held->let_go(25);
  // Letting go does not store the rate at once; the background ask still has to finish. The check
  // is therefore repeated until the payment is accepted. These repeats add no ask because the
  // clock has not moved.
  EXPECT_TRUE(test::eventually([&] { return by_txid(*check_order_payments(addr, 0), {tx})[tx]["accept_now"] == true; },
                               std::chrono::seconds(10)));
  EXPECT_EQ(held->asked(), 1);

  // From here on the source fails at once, since the gate is already open. The clock then moves
  // one second past the gap, which makes the next check start a second ask.
  held->let_go(std::nullopt);
  advance_test_clock_ms((kKeptRateAskGapSeconds + 1) * 1000);
  EXPECT_EQ(by_txid(*check_order_payments(addr, 0), {tx})[tx]["accept_now"], true);
  ASSERT_TRUE(test::eventually([&] { return held->asked() == 2; }, std::chrono::seconds(10)));
  // Waiting for idle lets the failed ask finish its handling first. Without it the last check
  // could run before the failure had any chance to disturb the kept rate.
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
  EXPECT_EQ(by_txid(*check_order_payments(addr, 0), {tx})[tx]["accept_now"], true) << "the failed ask kept the rate";
}

// A rate kept while the exchanges fail lasts five minutes from the answer
// that gave it; then nothing is taken before its block until they answer.
TEST_F(ShopNode, AKeptRateGoesFiveMinutesAfterItsAnswer) {
  constexpr int64_t kStart = 1'800'000'000;
  set_test_clock_ms(kStart * 1000);
  struct Restore {
    ~Restore() { clear_test_clock(); }
  } restore;
  const std::string addr = new_address(*env_, "order");
  const std::string tx = receive(*env_, addr, "100");
  // 30,000 won at 25 won per RVN: the 100 RVN may be taken unconfirmed.
  prices_->set(25);
  // The rate is kept at kStart and the source is switched to failing right after, so its age at
  // each check below is simply the offset in seconds.
  refresh_kept_krw_rate_for_tests();
  prices_->set(std::nullopt);
  // Sets the clock to an offset from the start, not from the previous call. The result is taken
  // first and the background ask is then waited out, so it cannot overlap the next clock change or
  // answer late.
  auto accepted_at = [&](int64_t second) {
    set_test_clock_ms((kStart + second) * 1000);
    const bool accepted = by_txid(*check_order_payments(addr, 0), {tx})[tx]["accept_now"] == true;
    EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));  // the ask beside it has failed
    return accepted;
  };
  // The maximum age itself is still accepted, and one second more is not. The braces give the
  // literals the type of the constant, which the list needs to be deduced.
  for (int64_t second : {int64_t{61}, int64_t{200}, kKeptRateMaxAgeSeconds}) EXPECT_TRUE(accepted_at(second)) << second;
  EXPECT_FALSE(accepted_at(kKeptRateMaxAgeSeconds + 1));
  // The exchanges answer again: the next ask keeps a rate afresh.
  prices_->set(25);
  // The previous ask was made at one second past the maximum age, so a new one is due 60 seconds
  // later. This check still judges without a usable rate and is refused, but its ask succeeds. The
  // check one second later finds the fresh rate and accepts.
  EXPECT_FALSE(accepted_at(kKeptRateMaxAgeSeconds + 61)) << "asked beside, not waited for";
  EXPECT_TRUE(accepted_at(kKeptRateMaxAgeSeconds + 62));
}

TEST_F(ShopNode, PaymentCheckFailsOnlyWithTheListing) {
  env_->node.fault("error", "getconnectioncount", 0, 1, R"("code":-1,"message":"no")");
  const std::string addr = new_address(*env_, "order");
  const std::string tx = receive(*env_, addr, "1");
  prices_->set(1);
  auto p = by_txid(*check_order_payments(addr, 0), {tx});
  EXPECT_EQ(p[tx]["accept_now"], false) << "a failed peer count is offline";

  // The listing is the one thing the check cannot do without, so the node's error becomes the
  // answer, prefixed with the method's name.
  env_->node.fault("error", "listtransactions", 0, 1, R"("code":-4,"message":"wallet busy")");
  auto failed = check_order_payments("", 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "listtransactions: wallet busy");
}

// Runs the shop functions through the command handler, as the interface would, to check argument
// names, argument refusals and how results and errors come out.
TEST_F(ShopNode, TaskEntriesAnswerTheBodies) {
  auto registry = std::make_shared<Registry>();
  register_shop_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  auto run = [&](std::string_view command, Json payload) { return shell.invoke("main", command, payload).wait(); };

  const std::string addr = new_address(*env_, "sell:9");
  const std::string tx = receive(*env_, addr, "2");
  prices_->set(1);
  refresh_kept_krw_rate_for_tests();
  auto listed = run("incoming_payments", Json{{"address", addr}, {"minConf", 0}});
  ASSERT_FALSE(listed.is_error()) << listed.error;
  // The command must add nothing of its own: its value equals what the function returns for the
  // same arguments.
  EXPECT_EQ(listed.value, *check_order_payments(addr, 0));
  EXPECT_EQ(listed.value["payments"][0]["txid"], tx);

  // Each payload below lacks an argument or carries one out of range. The refusal names the
  // argument, and the call log shows that the node was not reached.
  const std::size_t before = env_->result("sim_calls").size();
  EXPECT_TRUE(run("incoming_payments", Json{{"address", addr}, {"minConf", -1}}).error.starts_with("invalid args `minConf`"));
  EXPECT_TRUE(run("list_shops", Json{{"count", 1}}).error.starts_with("invalid args `start`"));
  EXPECT_TRUE(run("shop_history", Json::object()).error.starts_with("invalid args `asset`"));
  EXPECT_TRUE(run("broadcast_message", Json{{"ipfsHash", "Qm"}}).error.starts_with("invalid args `channel`"));
  EXPECT_TRUE(calls_since(*env_, before).empty());
  // The node answers with an array of txids; the command hands back only the first, as a plain
  // string.
  env_->node.fault("result", "sendmessage", 0, 1, R"("result":["t9"])");
  EXPECT_EQ(run("broadcast_message", Json{{"channel", "C~A"}, {"ipfsHash", "Qm"}}).value, "t9");
  EXPECT_EQ(run("shop_name_free", Json{{"name", ""}}).error, "가게 이름을 영문으로 적어 주세요.");
}

TEST_F(ShopNode, ListShopsAndHistoryFromTheChain) {
  const std::string own = new_address(*env_, "funds");
  // Mined funds are needed before the issues below can be paid for.
  receive(*env_, own, "5000", 1);
  // The names mix both shop prefixes with two that must not be listed: SHOPX has no dot after the
  // prefix and QS.S.ALPHA/TABLE is a sub-asset. The sub-asset comes after its parent, and a block
  // is mined after each issue, so the parent exists on the chain by then.
  for (const char* name : {"QS.S.BETA", "QS.S.ALPHA", "SHOP.CAFE", "SHOPX", "QS.S.ALPHA/TABLE"}) {
    auto issued = qs::test::fixture_node_call("issue", Json::array({name, 1}));
    ASSERT_TRUE(issued) << name << ": " << issued.message();
    env_->node.generate(1);
  }
  // No block follows this issue, so the asset shows up in the listing while its history can only
  // say that it is pending.
  auto pending = qs::test::fixture_node_call("issue", Json::array({"SHOP.NEW", 1}));
  ASSERT_TRUE(pending) << pending.message();

  auto all = qs::test::answer_json(list_shops(100, 0));
  ASSERT_TRUE(all) << all.message();
  std::vector<std::string> names;
  for (const Json& row : (*all)["shops"]) names.push_back(row["asset"]);
  // The rows are in name order, not in the order of issue: BETA was issued before ALPHA.
  EXPECT_EQ(names, (std::vector<std::string>{"QS.S.ALPHA", "QS.S.BETA", "SHOP.CAFE", "SHOP.NEW"}));
  EXPECT_EQ((*all)["count"], 4);
  const Json& alpha = (*all)["shops"][0];
  EXPECT_EQ(json_write(alpha), R"({"asset":"QS.S.ALPHA","ipfs_hash":null,"units":0,"reissuable":1,"block":)" +
                                   json_write(alpha["block"]) + "}");
  EXPECT_TRUE(alpha["block"].is_number_integer());

  // The count goes to each listing: the first brings QS.S.ALPHA and its
  // sub-asset, which is left out.
  auto two = qs::test::answer_json(list_shops(2, 0));
  ASSERT_TRUE(two);
  // QS.S.BETA is missing although it exists: the first listing spent its two places on QS.S.ALPHA
  // and the sub-asset. The merged answer holds no more rows than the count asked for.
  EXPECT_EQ(json_write((*two)["shops"][1]["asset"]), R"("SHOP.CAFE")");
  EXPECT_EQ((*two)["count"], 2);

  // The name is trimmed and put in capitals before the look-up. A bare name works as well: "new"
  // below finds SHOP.NEW without its prefix.
  auto history = qs::test::answer_json(shop_history(" qs.s.alpha "));
  ASSERT_TRUE(history) << history.message();
  EXPECT_EQ((*history)["asset"], "QS.S.ALPHA");
  EXPECT_EQ((*history)["block"], alpha["block"]);
  EXPECT_GT((*history)["since"].get<std::int64_t>(), 1600000000);
  EXPECT_EQ((*history)["pending"], false);
  EXPECT_EQ(write_record(*shop_history("new")), R"({"asset":"SHOP.NEW","pending":true})");
  EXPECT_EQ(shop_history("nothing").message(), kShopNotFoundText);

  // A history needs the block as well as the asset, so a failed getblock is the answer and no
  // partial history is returned.
  env_->node.fault("error", "getblock", 0, 1, R"("code":-5,"message":"Block not found")");
  EXPECT_EQ(shop_history("cafe").message(), "getblock: Block not found");

  // The shop name look-up against the same chain.
  auto alpha_free = shop_name_free("alpha");
  ASSERT_TRUE(alpha_free) << alpha_free.message();
  EXPECT_FALSE(*alpha_free);
  // Like ravend 4.6.1, this node reports no "initialblockdownload": a
  // caught-up chain still lets a free name count as free.
  ASSERT_EQ(node_rpc("getblockchaininfo", Json::array())->count("initialblockdownload"), 0u);
  auto gamma_free = shop_name_free("gamma");
  ASSERT_TRUE(gamma_free) << gamma_free.message();
  EXPECT_TRUE(*gamma_free);
  // One still catching up cannot tell.
  Json behind = *node_rpc("getblockchaininfo", Json::array());
  // Starting from the node's real reply changes a single field, so the different verdict can only
  // come from the progress.
  behind["verificationprogress"] = 0.5;
  env_->node.fault("result", "getblockchaininfo", 0, 1, R"("result":)" + json_write(behind));
  EXPECT_EQ(shop_name_free("gamma").message(), kNameCannotTellText);
}

TEST_F(ShopNode, ListShopsMergesListingAnswers) {
  auto answer = [](const char* json) { return std::string(R"("result":)") + json; };
  // Queued replies are used in the order they were added, so the first answers the "QS.S.*"
  // listing and the second the "SHOP.*" one. Names ending in "!", sub-assets, names starting with
  // "$" after the prefix and bare prefixes must all drop out.
  env_->node.fault("result", "listassets", 0, 1,
                   answer(R"({"QS.S.B":{"ipfs_hash":"","units":2,"block_height":7},"QS.S.B!":{},"QS.S.A/X":{},)"
                          R"("QS.S.":{},"QS.S.$R":{},"QS.S.A":{"ipfs_hash":"QmA","reissuable":0}})"));
  env_->node.fault("result", "listassets", 0, 1,
                   answer(R"({"SHOP.Z":{"block_height":3},"QS.S.A":{"ipfs_hash":"QmSecond"},"SHOP.":{}})"));
  // Three rules show in the result: fields missing from the reply and an empty ipfs_hash become
  // null; QS.S.A keeps the hash of the first listing although the second names another; and a
  // count of -1 leaves the merged rows uncut.
  auto merged = qs::test::answer_json(list_shops(-1, 0));
  ASSERT_TRUE(merged) << merged.message();
  EXPECT_EQ(json_write(*merged),
            R"({"count":3,"shops":[{"asset":"QS.S.A","ipfs_hash":"QmA","units":null,"reissuable":0,"block":null},)"
            R"({"asset":"QS.S.B","ipfs_hash":null,"units":2,"reissuable":null,"block":7},)"
            R"({"asset":"SHOP.Z","ipfs_hash":null,"units":null,"reissuable":null,"block":3}]})");

  // A failed "QS.S.*" listing is dropped; a failed "SHOP.*" one is the answer.
  env_->node.fault("error", "listassets", 0, 1, R"("code":-1,"message":"first")");
  env_->node.fault("result", "listassets", 0, 1, answer(R"({"SHOP.Z":{}})"));
  EXPECT_EQ(write_record(list_shops(10, 0)->shops),
            R"([{"asset":"SHOP.Z","ipfs_hash":null,"units":null,"reissuable":null,"block":null}])");
  env_->node.fault("result", "listassets", 0, 1, answer(R"({"QS.S.A":{}})"));
  env_->node.fault("error", "listassets", 0, 1, R"("code":-1,"message":"second")");
  EXPECT_EQ(list_shops(10, 0).message(), "listassets: second");
  // Here both listings succeed but answer an array, which cannot be read as names with their data,
  // so the answer is an error and not an empty list.
  env_->node.fault("result", "listassets", 0, 2, answer("[]"));
  EXPECT_EQ(list_shops(10, 0).message(), kListingNotObjectText);
}

TEST_F(ShopNode, DetectsTheWalletsShopAsset) {
  auto answer = [](const char* json) { return std::string(R"("result":)") + json; };
  struct Case {
    const char* first;   // nullptr: the call fails
    const char* second;  // nullptr: the call fails
    const char* detected;
  };
  // One owner token gives the asset. Two give no asset but both candidates, so the choice is left
  // open. The third row holds near misses only: units without the owner token, a sub-asset's owner
  // token, SHOPX without the dot, a bare prefix and a unique asset. A failed first listing is
  // tolerated; a failed second one is the answer.
  const Case cases[] = {
      {"{}", R"({"SHOP.CAFE!":1,"SHOP.CAFE":5})", R"({"asset":"SHOP.CAFE"})"},
      {R"({"QS.S.CAFE!":1})", R"({"SHOP.CAFE!":1})", R"({"asset":null,"candidates":["QS.S.CAFE","SHOP.CAFE"]})"},
      {"{}", R"({"SHOP.CAFE":5,"SHOP.CAFE/TABLE!":1,"SHOPX!":1,"SHOP.!":1,"SHOP.CAFE#1":1})",
       R"({"asset":null,"candidates":[]})"},
      {nullptr, R"({"SHOP.CAFE!":1})", R"({"asset":"SHOP.CAFE"})"},
      {R"({"QS.S.CAFE!":1})", nullptr, "!listmyassets: down"},
  };
  for (const auto& c : cases) {
    // Drops replies the previous row may have left unused; one left over would shift the order and
    // answer the wrong listing.
    env_->node.clear_faults();
    for (const char* reply : {c.first, c.second}) {
      if (reply)
        env_->node.fault("result", "listmyassets", 0, 1, answer(reply));
      else
        env_->node.fault("error", "listmyassets", 0, 1, R"("code":-1,"message":"down")");
    }
    auto detected = qs::test::answer_json(list_shop_assets());
    // A leading "!" in the expected text marks an error, and adding one to the pointer skips that
    // mark before comparing.
    if (c.detected[0] == '!')
      EXPECT_EQ(detected.message(), c.detected + 1);
    else
      EXPECT_EQ(json_write(*detected), c.detected) << c.second;
  }
}

TEST_F(ShopNode, ShopNameFreeJudgesTheNodesWord) {
  // The prefixes are taken off before the name is judged, so "shop." has nothing left. The next
  // line shows that one prefix after the other is removed as well.
  EXPECT_EQ(shop_name_free("shop.").message(), "가게 이름을 영문으로 적어 주세요.");
  EXPECT_EQ(shop_name_free("qs.s.shop.").message(), "가게 이름을 영문으로 적어 주세요.");
  EXPECT_EQ(shop_name_free("카페").message(), "점·밑줄을 두 번 이어 쓰거나, 점·밑줄로 시작하거나 끝날 수 없어요.");
  EXPECT_EQ(shop_name_free("cafe.rvn").message(), "RVN·DOROD·RAVENCOIN 은 가게 이름에 쓸 수 없어요.");

  // A node that is still behind cannot prove that a name is unused, because the issue may sit in a
  // block it has not read. It can prove that a name is taken, since an asset it knows exists
  // already. The cases below follow from that difference.
  const std::string catching_up = R"("result":{"initialblockdownload":true,"blocks":5,"headers":9})";
  env_->node.fault("result", "getblockchaininfo", 0, 1, catching_up);
  EXPECT_EQ(shop_name_free("nobody").message(), kNameCannotTellText);
  env_->node.fault("result", "getblockchaininfo", 0, 1, catching_up);
  env_->node.fault("result", "getassetdata", 0, 1, R"("result":{"name":"QS.S.KNOWN"})");
  // The default of true makes an error fail this expectation; with false an error would look like
  // a taken name.
  EXPECT_EQ(shop_name_free("known").value_or(true), false) << "a known name is taken even while catching up";
  env_->node.fault("error", "getassetdata", 0, 1, R"("code":-1,"message":"x")");
  EXPECT_EQ(shop_name_free("nobody").message(), kNameCannotTellText);
  env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-1,"message":"x")");
  EXPECT_EQ(shop_name_free("nobody").message(), kNameCannotTellText);
  // A reply about a different asset than the one asked settles nothing, so the verdict is neither
  // taken nor free.
  env_->node.fault("result", "getassetdata", 0, 1, R"("result":{"name":"QS.S.OTHER"})");
  EXPECT_EQ(shop_name_free("nobody").message(), kNameCannotTellText);
}

TEST_F(ShopNode, AvailabilityAsksNothingForImpossibleNames) {
  // An empty name and one of 65 bytes cannot exist, so both end as unconfirmed without any call to
  // the node.
  const std::size_t before = env_->result("sim_calls").size();
  EXPECT_EQ(asset_name_availability(""), assets::NameStatus::Unconfirmed);
  EXPECT_EQ(asset_name_availability(std::string(65, 'A')), assets::NameStatus::Unconfirmed);
  EXPECT_TRUE(calls_since(*env_, before).empty());
  // 64 bytes is asked, and a caught-up chain that knows no such name says free.
  env_->node.generate(1);
  const std::size_t asked = env_->result("sim_calls").size();
  EXPECT_EQ(asset_name_availability(std::string(64, 'A')), assets::NameStatus::Free);
  // The chain's state is asked before the name, since "not found" only means free on a chain that
  // has caught up.
  EXPECT_EQ(calls_since(*env_, asked), (std::vector<std::string>{"getblockchaininfo", "getassetdata"}));
}

// Once the node has accepted the message, an odd reply is not treated as a failure: unless the
// first element is a string, the txid is just empty.
TEST_F(ShopNode, BroadcastMessageAnswersTheFirstTxid) {
  struct Case {
    const char* reply;
    const char* answer;
  };
  const Case cases[] = {{R"(["t1","t2"])", "t1"}, {"[]", ""}, {"[5,\"t\"]", ""}, {R"("t1")", ""}, {"null", ""}};
  for (const auto& c : cases) {
    env_->node.fault("result", "sendmessage", 0, 1, std::string(R"("result":)") + c.reply);
    // The default "failed" keeps an error apart from a successful answer with an empty txid.
    EXPECT_EQ(broadcast_message("CHAN~A", "QmX").value_or("failed"), c.answer) << c.reply;
  }
  const std::size_t before = env_->result("sim_calls").size();
  env_->node.fault("error", "sendmessage", 0, 1, R"("code":-8,"message":"Channel Name is not valid.")");
  EXPECT_EQ(broadcast_message("bad", "QmX").message(), "sendmessage: Channel Name is not valid.");
  // The refused message was sent once and not tried again.
  EXPECT_EQ(calls_since(*env_, before), (std::vector<std::string>{"sendmessage"}));
}

TEST_F(ShopNode, PayOrderFromAnOpenWallet) {
  const std::string funds = new_address(*env_, "funds");
  receive(*env_, funds, "50", 1);
  const std::string shop = new_address(*env_, "shop");
  const std::string fee = new_address(*env_, "fee");

  std::size_t before = env_->result("sim_calls").size();
  // The passphrase is supplied but the wallet is open, so no walletpassphrase call appears among
  // the node's calls.
  auto paid = pay(order_of(shop, 1, 0.01, fee), std::string("never needed"));
  ASSERT_TRUE(paid) << paid.message();
  EXPECT_EQ(calls_since(*env_, before), (std::vector<std::string>{"getwalletinfo", "sendmany"}));
  EXPECT_EQ((*paid)["split"]["fee_address"], fee);
  // The payout id as the wallet's comment, after the node's default minconf.
  const std::string sent = last_params(*env_, "sendmany");
  // At a rate of 0.01, a total of 1 RVN splits into 0.01 for the fee address and 0.99 for the
  // shop, so the two outputs add up to the total.
  EXPECT_TRUE(sent.starts_with(R"(["",{")" + shop + R"(":0.99,")" + fee + R"(":0.01},1,"order-)")) << sent;
  // After the fixed part come 34 characters: 32 for the rest of the id, then the closing quote and
  // bracket. The id differs for each payment, so only its length can be compared.
  EXPECT_EQ(sent.size(), std::string(R"(["",{")" + shop + R"(":0.99,")" + fee + R"(":0.01},1,"order-)").size() + 34);
  EXPECT_TRUE((*paid)["txid"].is_string());

  // No fee address: the whole rounded total goes to the shop alone.
  auto alone = pay(order_of(shop, 0.123456789, 0.01, ""), std::nullopt);
  // The total is rounded to eight decimal places before it is sent: 0.123456789 becomes
  // 0.12345679.
  ASSERT_TRUE(alone) << alone.message();
  EXPECT_TRUE(last_params(*env_, "sendmany").starts_with(R"(["",{")" + shop + R"(":0.12345679},1,"order-)"));

  // Refused before any node call.
  before = env_->result("sim_calls").size();
  // These are decided from the order alone. The addresses are trimmed before they are compared, so
  // spaces around them do not hide that shop and fee are the same.
  EXPECT_EQ(pay(order_of(shop, 0, 0.01, fee), std::nullopt).message(), kPayNothingText);
  EXPECT_EQ(pay(order_of(shop, -1, 0.01, fee), std::nullopt).message(), kPayNothingText);
  EXPECT_EQ(pay(order_of(shop + " ", 1, 0.01, " " + shop), std::nullopt).message(), kSameAddressText);
  EXPECT_EQ(pay(order_of("", 1, 0.01, ""), std::nullopt).message(), kSameAddressText);
  EXPECT_TRUE(calls_since(*env_, before).empty());

  // A clear refusal by the node leaves nothing pending: the next payment gets as far as sendmany
  // again.
  env_->node.fault("error", "sendmany", 0, 1, R"("code":-6,"message":"Insufficient funds")");
  EXPECT_EQ(pay(order_of(shop, 1, 0.01, fee), std::nullopt).message(), "sendmany: Insufficient funds");
  env_->node.fault("result", "sendmany", 0, 1, R"("result":{"txid":"x"})");
  EXPECT_EQ(pay(order_of(shop, 1, 0.01, fee), std::nullopt).message(), kNoTxidText);
  // That reply may hide a payment: the kind waits for it to be settled.
  EXPECT_TRUE(pay(order_of(shop, 1, 0.01, fee), std::nullopt).message().starts_with(payout::kUnconfirmedPayoutText));
  // Settles the doubtful payment by hand; otherwise the case below would be stopped by the same
  // pending record before reaching the node.
  std::filesystem::remove(payout::payout_folder() / "order.pending");

  // The answer was lost after the request left: the outcome is unknown and
  // nothing is sent again.
  before = env_->result("sim_calls").size();
  // The node takes the request and the connection breaks before the reply. The money may have
  // gone, so the answer says that the outcome is unknown, and the log must show a single sendmany,
  // since a repeat could pay twice.
  env_->node.fault("drop_after", "sendmany", 0, 1);
  auto lost = pay(order_of(shop, 1, 0.01, fee), std::nullopt);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.message().starts_with(kSentUnknownPrefix)) << lost.message();
  EXPECT_EQ(calls_since(*env_, before), (std::vector<std::string>{"getwalletinfo", "sendmany"}));
}

TEST_F(ShopNode, PayOrderWaitsForAnotherWalletFlow) {
  const std::string funds = new_address(*env_, "funds");
  receive(*env_, funds, "10", 1);
  const std::string shop = new_address(*env_, "shop");
  // Held through a pointer so that the session can be ended at a chosen moment in the middle of
  // the test.
  auto holder = std::make_unique<wallet::WalletSession>();
  const std::size_t before = env_->result("sim_calls").size();
  std::promise<Result<Json>> answered;
  auto future = answered.get_future();
  // The call returns although the session is taken, so the payment is queued and does not block
  // the caller. It goes on once the holder is released, and the future delivers its result.
  pay_order(order_of(shop, 1, 0.01, ""), wallet::share_passphrase(std::nullopt),
            [&](Result<Json> r) { answered.set_value(std::move(r)); });
  // Queued behind the holder: nothing asked of the node yet.
  EXPECT_TRUE(calls_since(*env_, before).empty());
  holder.reset();
  auto paid = future.get();
  ASSERT_TRUE(paid) << paid.message();
  EXPECT_EQ(calls_since(*env_, before), (std::vector<std::string>{"getwalletinfo", "sendmany"}));
}

// Brings its own node instead of using the fixture, because encrypting the wallet and restarting
// would change it for the other tests.
TEST(ShopNodeLocked, PayOrderUnlocksOnlyALockedWallet) {
  test::SimEnv env;
  ASSERT_TRUE(env.ok) << env.node.last_error();
  const std::string funds = new_address(env, "funds");
  receive(env, funds, "50", 1);
  const std::string shop = new_address(env, "shop");
  const std::string fee = new_address(env, "fee");
  ASSERT_EQ(env.node.call("encryptwallet", R"(["right horse"])").status, 200);
  // Encryption is followed by a restart, after which the wallet comes up locked. The funds and
  // addresses were prepared before it, while no passphrase was needed.
  env.node.stop();
  ASSERT_TRUE(env.node.restart()) << env.node.last_error();
  auto locked = [&] { return env.result("sim_wallet")["locked"] == true; };

  std::size_t before = env.result("sim_calls").size();
  // Without a passphrase the payment stops after reading the wallet's state, so nothing is
  // unlocked or sent.
  EXPECT_EQ(pay(order_of(shop, 1, 0.01, fee), std::nullopt).message(), "지갑이 잠겨 있습니다. 암호가 필요합니다.");
  EXPECT_EQ(calls_since(env, before), (std::vector<std::string>{"getwalletinfo"}));

  before = env.result("sim_calls").size();
  EXPECT_EQ(pay(order_of(shop, 1, 0.01, fee), std::string("wrong")).message(),
            "walletpassphrase: Error: The wallet passphrase entered was incorrect.");
  // A refused passphrase ends the flow before sendmany. No walletlock follows because nothing was
  // opened.
  EXPECT_EQ(calls_since(env, before), (std::vector<std::string>{"getwalletinfo", "walletpassphrase"}));
  EXPECT_TRUE(locked());

  before = env.result("sim_calls").size();
  auto paid = pay(order_of(shop, 1, 0.01, fee), std::string("right horse"));
  ASSERT_TRUE(paid) << paid.message();
  // The whole sequence for a locked wallet: look, unlock, send once, lock again. Locking comes
  // last so that the wallet is not left open after the payment.
  EXPECT_EQ(calls_since(env, before),
            (std::vector<std::string>{"getwalletinfo", "walletpassphrase", "sendmany", "walletlock"}));
  EXPECT_TRUE(locked());
  // The log shows the passphrase masked; the 30 is the time in seconds the wallet may stay open if
  // the lock call never comes.
  EXPECT_EQ(last_params(env, "walletpassphrase"), R"(["***",30])");

  // A refused send after the unlock still locks again.
  env.node.fault("error", "sendmany", 0, 1, R"("code":-6,"message":"Insufficient funds")");
  before = env.result("sim_calls").size();
  EXPECT_EQ(pay(order_of(shop, 1, 0.01, fee), std::string("right horse")).message(), "sendmany: Insufficient funds");
  EXPECT_EQ(calls_since(env, before),
            (std::vector<std::string>{"getwalletinfo", "walletpassphrase", "sendmany", "walletlock"}));
  EXPECT_TRUE(locked());

  // A window the owner opened stays open and is not touched.
  env.result("sim_wallet", R"([{"unlock":600}])");
  // The payment locks again only what it unlocked itself. Here the wallet is already open, so
  // neither walletpassphrase nor walletlock is called and the open window lasts beyond the
  // payment.
  before = env.result("sim_calls").size();
  ASSERT_TRUE(pay(order_of(shop, 1, 0.01, fee), std::nullopt));
  EXPECT_EQ(calls_since(env, before), (std::vector<std::string>{"getwalletinfo", "sendmany"}));
  EXPECT_FALSE(locked());
}

}  // namespace
}  // namespace qs::shop

namespace qs::shop {
namespace {

// The set-up checklist through its command: the shop's name, its profile on
// the chain and the doors file, with the node's failures as unknown steps.
TEST_F(ShopNode, SetUpChecklistFollowsTheChainAndTheDoors) {
  auto registry = std::make_shared<Registry>();
  register_shop_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  // EXPECT is used because the lambda returns a value, where ASSERT would not compile. After an
  // error the test goes on with whatever value the answer holds.
  auto checklist = [&] {
    auto answer = shell.invoke("main", "shop_setup", Json::object()).wait();
    EXPECT_FALSE(answer.is_error()) << answer.error;
    return answer.value;
  };
  auto states = [](const Json& c) {
    std::string out;
    for (const Json& s : c["steps"]) out += s["state"].get<std::string>() + " ";
    return out + "next=" + c["next"].get<std::string>() + " ready=" + (c["ready"] == true ? "yes" : "no");
  };

  // The wallet's assets as the node lists them: shop names under either
  // pattern, asked one after the other.
  auto wallet_holds = [&](const char* shop_names) {
    // Clears earlier faults first, so it has to run before a case adds its own; the other way
    // round would wipe them. The first listing answers nothing and the second the given names.
    env_->node.clear_faults();
    env_->node.fault("result", "listmyassets", 0, 1, R"("result":{})");
    env_->node.fault("result", "listmyassets", 0, 1, std::string(R"("result":)") + shop_names);
  };

  // Nothing yet: the whole answer, in its order.
  wallet_holds("{}");
  Json first = checklist();
  // The raw strings use the delimiter j because the door's title ends in a bracket followed by a
  // quote, which would close a plain raw string too early.
  EXPECT_EQ(json_write(first),
            R"j({"steps":[)j"
            R"j({"key":"asset","title":"가게 이름 만들기","why":"가게 이름을 공개 장부에 냅니다. 이게 있어야 손님이 찾아옵니다. 한 번만 하면 됩니다.","go":"shop","state":"todo","note":"아직 없습니다. 아래 「공개 장부의 가게」에서 이름을 적고 등록하시면 됩니다."},)j"
            R"j({"key":"shop","title":"가게 열기","why":"손님이 폰으로 보고 살 수 있는 화면이 열립니다.","go":"shop","state":"todo","note":"팔 것을 먼저 만드셔야 합니다."},)j"
            R"j({"key":"door","title":"입구에 문 달기 (선택)","why":"회원권을 가진 분이 스스로 들어오게 합니다. 헬스장·스터디카페에 씁니다.","go":"door","state":"todo","note":"회원이 스스로 들어오게 하시려면 문을 등록하세요."}],)j"
            R"j("next":"asset","asset":"","ready":false})j");

  // The shop's name issued without a profile.
  wallet_holds(R"({"SHOP.CAFE!":1,"SHOP.CAFE":1})");
  // The asset exists but carries no profile, so the name step is done while the shop step remains
  // and becomes the next one.
  env_->node.fault("result", "getassetdata", 0, 1, R"("result":{"name":"SHOP.CAFE","has_ipfs":0})");
  Json named = checklist();
  EXPECT_EQ(states(named), "done todo todo next=shop ready=no");
  EXPECT_EQ(named["asset"], "SHOP.CAFE");
  EXPECT_EQ(named["steps"][0]["note"], "SHOP.CAFE 을(를) 갖고 계십니다.");
  EXPECT_EQ(named["steps"][1]["note"], "가게 이름·사진·파는 것을 아직 안 올리셨습니다.");

  // Its profile on the chain and two doors (one of them not an object):
  // ready, the optional door never counted.
  wallet_holds(R"({"SHOP.CAFE!":1})");
  env_->node.fault("result", "getassetdata", 0, 1,
                   R"("result":{"name":"SHOP.CAFE","ipfs_hash":"QmWmyoMoctfbAaiEs2G46gpeUmhqFRDW6KWo64y5r581Vz"})");
  // The doors are counted as entries of the array without looking inside them, so the string "b"
  // counts and the note speaks of two.
  ASSERT_TRUE(write_file_atomic(app_home_path("doors.json"), R"({"doors":[{"id":"a"},"b"]})"));
  Json ready = checklist();
  EXPECT_EQ(states(ready), "done done done next= ready=yes");
  EXPECT_EQ(ready["steps"][1]["note"], "손님이 폰으로 볼 수 있습니다.");
  EXPECT_EQ(ready["steps"][2]["note"], "문 2개가 등록돼 있습니다.");

  // A node that fails: the step it decides is unknown and carries its text;
  // unknown steps are not to do.
  wallet_holds(R"({"SHOP.CAFE!":1})");
  ASSERT_TRUE(write_file_atomic(app_home_path("doors.json"), R"({"doors":"none"})"));
  env_->node.fault("error", "getassetdata", 0, 1, R"("code":-1,"message":"busy")");
  Json data_failed = checklist();
  EXPECT_EQ(states(data_failed), "done unknown todo next= ready=yes");
  EXPECT_TRUE(data_failed["steps"][1]["note"].get<std::string>().starts_with("지금은 확인할 수 없습니다 — "));
  EXPECT_NE(data_failed["steps"][1]["note"].get<std::string>().find("busy"), std::string::npos);

  env_->node.clear_faults();
  // Both listings fail, so the name is unknown. The shop step depends on it and is unknown too,
  // with a note that points back to the first step; without a name there is nothing to ask
  // getassetdata about.
  env_->node.fault("error", "listmyassets", 0, 2, R"("code":-1,"message":"down")");
  const std::size_t before = env_->result("sim_calls").size();
  Json lookup_failed = checklist();
  EXPECT_EQ(states(lookup_failed), "unknown unknown todo next= ready=yes");
  EXPECT_EQ(lookup_failed["steps"][0]["note"], "지금은 확인할 수 없습니다 — listmyassets: down");
  EXPECT_EQ(lookup_failed["steps"][1]["note"], "먼저 팔 것을 확인해야 합니다.");
  for (const std::string& call : calls_since(*env_, before)) EXPECT_NE(call, "getassetdata");

  // A node that cannot be asked is told in the owner's words, not the
  // connection's.
  env_->node.clear_faults();
  env_->node.fault("drop", "listmyassets", 0, 10);
  // The wording comes from a global hook. It is cleared straight after the answer is taken, before
  // the comparisons, so that other tests do not get these words.
  set_node_away_words([] { return std::string("노드에 닿지 못했습니다. 노드가 꺼져 있습니다."); });
  Json away = checklist();
  set_node_away_words({});
  EXPECT_EQ(states(away), "unknown unknown todo next= ready=yes");
  EXPECT_EQ(away["steps"][0]["note"], "지금은 확인할 수 없습니다 — 노드에 닿지 못했습니다. 노드가 꺼져 있습니다.");
  env_->node.clear_faults();
}

}  // namespace
}  // namespace qs::shop
