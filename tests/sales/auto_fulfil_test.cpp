// The automatic fulfilment pass against the simulated node: how each
// payment to an offer is judged, the node calls the pass makes, and that a
// payment is delivered at most once — across two passes at once, a lost
// transfer answer and a refused one.
#include <gtest/gtest.h>

#include <utime.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>

#include "base/text.h"
#include "devfee/devfee_ledger.h"
#include "home/paths.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "runtime/runtime.h"
#include "sales/auto_fulfil.h"
#include "sales/auto_passphrase.h"
#include "sales/delivery_usage.h"
#include "sales/fills.h"
#include "sales_wallet_suite.h"
#include "support/settle_window.h"
#include "support/waiting.h"

namespace qs::sales {
namespace {

using test::Calls;
using test::take_calls;

const std::string kUnlock = R"(walletpassphrase ["***",60])";
const std::string kList = R"(listtransactions ["*",200,0,true])";

class AutoFulfil : public test_support::SalesWalletSuite {
 protected:
  void SetUp() override {
    SalesWalletSuite::SetUp();
    std::filesystem::remove(app_home_path(kFillsFile));
    forget_fills_for_tests();
    auto_passphrase_clear();
  }
  void TearDown() override { auto_passphrase_clear(); }

  // An offer of 1 ART per payment to a fresh address, paid `amount` with
  // `confirmations`; the offer's address.
  std::string paid_offer(const std::string& amount, int confirmations) {
    const std::string address = test::fresh_address(*env_);
    env_->node.receive(address, amount, confirmations);
    take_calls(*env_);
    return address;
  }
  Json offer(const std::string& address, Json changes = Json::object()) {
    Json o = {{"asset", "ART"}, {"qty", 1}, {"address", address}, {"deliver_to", to_}, {"daily_cap", 1e9},
              {"rvn", 0}};
    for (auto& [k, v] : changes.items()) o[k] = v;
    return o;
  }
  // One pass over the offers.
  std::string pass(const Json& offers, std::uint32_t min_conf = 0, std::optional<std::string> passphrase = {}) {
    Json payload = {{"offers", offers}, {"minConf", min_conf}};
    if (passphrase) payload["passphrase"] = *passphrase;
    const InvokeAnswer a = shell_.run_json("auto_fulfil", payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  std::string run_rebuild(const Json& orders) {
    const InvokeAnswer a = shell_.run_json("rebuild_delivered", {{"orders", orders}});
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // The answer with every 64-digit transaction id written as "T".
  static std::string plain(std::string answer) {
    return std::regex_replace(answer, std::regex("\"[0-9a-f]{64}\""), "\"T\"");
  }
  std::string sent_row(const std::string& address, const std::string& paid) {
    return R"({"address":")" + address + R"(","asset":"ART","qty":1.0,"to":")" + to_ + R"(","paid":)" + paid +
           R"(,"txid":"T"})";
  }
};

// A quantity past eight decimals is the node's to refuse, in its words
// where the transfer stands: nothing is rounded and sent, the payment stays
// unclaimed for the next pass.
TEST_F(AutoFulfil, AQuantityTheNodeRefusesIsNeverRounded) {
  open_wallet(600);
  const std::string address = paid_offer("5", 1);
  EXPECT_EQ(
      plain(pass(Json::array({offer(address, {{"qty", 1.000000001}})}))),
      R"({"sent":[],"skipped":[{"address":")" + address + R"(","asset":"ART","why":"transfer: Invalid amount"}]})");
  EXPECT_FALSE(is_filled(address));
  for (const std::string& call : take_calls(*env_)) EXPECT_FALSE(call.starts_with("transfer")) << call;
}

TEST_F(AutoFulfil, EachPaymentJudgedByItsOffer) {
  open_wallet(600);  // the owner's window: the pass neither unlocks nor locks
  struct Case {
    const char* name;
    std::string amount;
    int confirmations;
    Json changes;
    std::uint32_t min_conf;
    std::string skipped;  // after {"address":A,"asset":..., ; empty: sent
  };
  const Case cases[] = {
      {"1 confirmation up to 10,000 won", "5", 1, {{"krw", 10000}}, 0, ""},
      {"no price in won needs 1", "5", 1, {}, 0, ""},
      {"10,001 won needs 3", "5", 2, {{"krw", 10001}}, 0, R"("why":"확인 대기","confirmations":2,"need":3)"},
      {"100,000 won needs 3", "5", 3, {{"krw", 100000}}, 0, ""},
      {"1,000,000 won needs 12", "5", 11, {{"krw", 1000000}}, 0, R"("why":"확인 대기","confirmations":11,"need":12)"},
      {"above 1,000,000 won a person sends", "5", 20, {{"krw", 1000001}}, 3,
       R"("paid":5.0,"why":"금액이 커서 사람이 보내야 합니다","confirmations":20,"need":12)"},
      {"minConf raises a tier", "5", 5, {{"krw", 5000}}, 6, R"("why":"확인 대기","confirmations":5,"need":6)"},
      {"minConf 20 above the 12 tier", "5", 19, {{"krw", 500000}}, 20,
       R"("why":"확인 대기","confirmations":19,"need":20)"},
      {"an owner token is never sent", "5", 9, {{"asset", "ART!"}}, 0,
       R"("why":"소유권 토큰은 자동으로 보내지 않습니다")"},
      {"a blank delivery address", "5", 1, {{"deliver_to", " \t "}}, 0, R"("why":"받을 주소를 모름","paid":5.0)"},
      {"within 0.001 of the price", "9.9995", 1, {{"rvn", 10}}, 0, ""},
      {"exactly 0.001 short of the price", "15.979", 1, {{"rvn", 15.98}}, 0, ""},
      {"short of the price", "9.998", 1, {{"rvn", 10}}, 0, R"("why":"금액이 모자람","paid":9.998,"want":10.0)"},
      {"a conflicted payment waits", "5", -1, {}, 0, R"("why":"확인 대기","confirmations":-1,"need":1)"},
      {"a cap of 0", "5", 1, {{"daily_cap", 0}}, 0,
       R"("why":"오늘 자동 발송 한도 도달","paid":5.0,"sent_today":)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string address;
    if (c.confirmations < 0) {
      // Unconfirmed, then a conflicting spend of its coins won.
      address = test::fresh_address(*env_);
      const Json txid = test::parse(env_->node.receive(address, c.amount, 0));
      env_->result("sim_conflict", json_write(Json::array({{{"txid", txid}, {"replaced", true}}})));
      take_calls(*env_);
    } else {
      address = paid_offer(c.amount, c.confirmations);
    }
    const Json o = offer(address, c.changes);
    const std::string answer = plain(pass(Json::array({o}), c.min_conf));
    if (c.skipped.empty()) {
      const std::string paid = json_write(Json(std::stod(c.amount)));
      EXPECT_EQ(answer, R"({"sent":[)" + sent_row(address, paid) + R"(],"skipped":[]})");
      EXPECT_TRUE(is_filled(address));
    } else {
      const std::string head = R"({"sent":[],"skipped":[{"address":")" + address + R"(","asset":")" +
                               o["asset"].get<std::string>() + "\"," + c.skipped;
      EXPECT_EQ(answer.substr(0, head.size()), head);
      EXPECT_FALSE(is_filled(address));
    }
    // Nothing due: no wallet call at all.
    const Calls calls = take_calls(*env_);
    if (c.skipped.empty()) {
      // The developer-fee check of a priced offer follows on a task of its own.
      ASSERT_GE(calls.size(), 3u);
      EXPECT_EQ(calls[1], "getwalletinfo []");
      EXPECT_TRUE(calls[2].starts_with("transfer [\"ART\",1.0,\"" + to_ + "\",\"\",0,\"\",\"\"]"));
    } else {
      EXPECT_EQ(calls, Calls{kList});
    }
  }
}

TEST_F(AutoFulfil, DeliveredPaymentsAndIncomingAssetsAreIgnored) {
  const std::string address = paid_offer("5", 1);
  ASSERT_TRUE(mark_filled(address));
  const std::string other = paid_offer("5", 1);
  // An asset arriving at an offer's address is no payment.
  open_wallet(600);
  env_->result("transfer", R"(["ART",1,")" + other + R"("])");
  env_->node.generate(1);
  env_->result("sim_wallet", R"([{"lock":true}])");
  take_calls(*env_);
  Json offers = Json::array({offer(address), offer(other, {{"asset", "ART!"}})});
  // The payment to `other` is an owner token's; its incoming asset is no row.
  EXPECT_EQ(pass(offers), R"({"sent":[],"skipped":[{"address":")" + other +
                             R"(","asset":"ART!","why":"소유권 토큰은 자동으로 보내지 않습니다"}]})");
  EXPECT_EQ(take_calls(*env_), Calls{kList});
}

TEST_F(AutoFulfil, LockedWalletPassphrases) {
  const std::string address = paid_offer("5", 1);
  const Json offers = Json::array({offer(address)});
  // No passphrase to be had: `error`, nothing marked.
  EXPECT_EQ(pass(offers), R"({"sent":[],"skipped":[],"error":"지갑이 잠겨 있어 자동 발송을 하지 못했습니다."})");
  EXPECT_FALSE(is_filled(address));
  EXPECT_EQ(take_calls(*env_), (Calls{kList, "getwalletinfo []"}));
  // A wrong one: the node's text, nothing marked, no transfer.
  EXPECT_EQ(pass(offers, 0, "wrong horse"),
            "error: walletpassphrase: Error: The wallet passphrase entered was incorrect.");
  EXPECT_FALSE(is_filled(address));
  EXPECT_EQ(take_calls(*env_), (Calls{kList, "getwalletinfo []", kUnlock}));
  // The remembered one: unlocked for 60 s and locked again.
  auto_passphrase_set(std::string(test::kPassphrase));
  EXPECT_EQ(plain(pass(offers)), R"({"sent":[)" + sent_row(address, "5.0") + R"(],"skipped":[]})");
  const Calls calls = take_calls(*env_);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2], kUnlock);
  EXPECT_EQ(calls[4], "walletlock []");
  EXPECT_TRUE(wallet_locked());
  // Delivered: the next pass passes it over without a word or a wallet call.
  EXPECT_EQ(pass(offers, 0, std::string(test::kPassphrase)), R"({"sent":[],"skipped":[]})");
  EXPECT_EQ(take_calls(*env_), Calls{kList});
}

TEST_F(AutoFulfil, ARefusedTransferIsTriedAgainALostOneNever) {
  auto_passphrase_set(std::string(test::kPassphrase));
  const std::string refused = paid_offer("5", 1);
  const std::string lost = paid_offer("5", 1);
  const double before = delivery_usage_today("ART").rvn();
  env_->result("sim_fault", R"([{"method":"transfer","kind":"error","code":-25,"message":"Insufficient asset funds"}])");
  std::string answer = pass(Json::array({offer(refused)}));
  EXPECT_EQ(answer, R"({"sent":[],"skipped":[{"address":")" + refused +
                        R"(","asset":"ART","why":"transfer: Insufficient asset funds"}]})");
  EXPECT_FALSE(is_filled(refused));
  EXPECT_EQ(delivery_usage_today("ART").rvn(), before) << "a refused transfer gives its quantity back";
  EXPECT_EQ(transfers(), 1);

  // The answer lost after the node carried the transfer out: the claim stays.
  env_->result("sim_fault", R"([{"method":"transfer","kind":"drop_after"}])");
  answer = pass(Json::array({offer(lost)}));
  EXPECT_TRUE(answer.find("SENT_UNKNOWN: ") != std::string::npos) << answer;
  EXPECT_TRUE(is_filled(lost));
  EXPECT_EQ(delivery_usage_today("ART").rvn(), before + 1);
  EXPECT_EQ(transfers(), 1);
  EXPECT_TRUE(wallet_locked());

  // The next pass delivers the refused payment once and never the lost one,
  // which it says waits, in the row of a payout held back.
  const std::string waits =
      R"({"address":")" + lost + R"(","asset":"ART","why":")" +
      payout::pending_payout_text(**payout::payout_pending(payout::payout_folder(), kDeliveryKind, lost)) +
      R"(","unconfirmed_payout":true})";
  answer = plain(pass(Json::array({offer(refused), offer(lost)})));
  EXPECT_EQ(answer, R"({"sent":[)" + sent_row(refused, "5.0") + R"(],"skipped":[)" + waits + "]}");
  EXPECT_EQ(transfers(), 1);
  // A restart reads the claims from the file.
  forget_fills_for_tests();
  EXPECT_EQ(pass(Json::array({offer(refused), offer(lost)})), R"({"sent":[],"skipped":[)" + waits + "]}");
}

// The wallet's asset sends, by txid.
template <class Env>
std::set<std::string> asset_sends(Env& env) {
  std::set<std::string> out;
  const Json listed = env.result("listsinceblock");
  for (const Json& e : listed["asset_transactions"])
    if (e.value("category", "") == "send") out.insert(e["txid"].get<std::string>());
  return out;
}

// A delivery whose answer is lost, held (the node made it) or dropped (it
// never saw it): the pass goes on delivering the other payments, the claim
// stays, and the payout journal's record of that paid address is what
// refuses it again, even with the claims gone, until send_ack settles it by
// the node's own transfer or, after the window, as never sent.
TEST_F(AutoFulfil, ALostDeliveryHoldsBackOnlyItsOwnPayment) {
  auto_passphrase_set(std::string(test::kPassphrase));
  for (const std::string fault : {"drop_after", "drop"}) {
    SCOPED_TRACE(fault);
    const bool made = fault == "drop_after";
    const std::string a = paid_offer("5", 1), b = paid_offer("5", 1);
    const std::set<std::string> before = asset_sends(*env_);
    env_->result("sim_fault", R"([{"method":"transfer","kind":")" + fault + R"(","count":1}])");
    const Json first = *json_parse(pass(Json::array({offer(a), offer(b)})));
    env_->node.clear_faults();
    // The first transfer of the pass is lost; the other goes.
    ASSERT_EQ(first["sent"].size(), 1u) << first;
    ASSERT_EQ(first["skipped"].size(), 1u) << first;
    const std::string other = first["sent"][0]["address"].get<std::string>();
    const std::string lost = first["skipped"][0]["address"].get<std::string>();
    EXPECT_TRUE(first["skipped"][0]["why"].get<std::string>().starts_with("SENT_UNKNOWN: ")) << first;
    EXPECT_EQ(transfers(), 2);
    EXPECT_TRUE(is_filled(lost));
    std::set<std::string> fresh;
    for (const std::string& t : asset_sends(*env_))
      if (!before.count(t)) fresh.insert(t);
    ASSERT_EQ(fresh.size(), made ? 2u : 1u);

    // The claims lost (a damaged file rebuilt without it): never a second
    // transfer while the first is unknown; a lost one made is found.
    std::filesystem::remove(app_home_path(kFillsFile));
    forget_fills_for_tests();
    ASSERT_TRUE(mark_filled(other));
    const std::string answer = plain(pass(Json::array({offer(lost), offer(other)})));
    if (made) {
      EXPECT_EQ(answer, R"({"sent":[)" + sent_row(lost, "5.0") + R"(],"skipped":[]})");
    } else {
      EXPECT_NE(answer.find(payout::kUnconfirmedPayoutText), std::string::npos) << answer;
      const Json held = json_parse(answer).value_or(Json())["skipped"][0];
      EXPECT_EQ(held["address"], lost) << answer;
      EXPECT_EQ(held["unconfirmed_payout"], true) << answer;
      EXPECT_FALSE(is_filled(lost));
    }
    EXPECT_EQ(transfers(), 0);

    if (!made) {
      auto settled = payout::payout_send_ack_or_settle("auto-" + lost, kDeliveryKind, lost);
      ASSERT_FALSE(settled);
      EXPECT_TRUE(settled.message().starts_with(payout::kUnconfirmedPayoutText)) << settled.message();
      const auto marker = payout::payout_folder() / ("delivery." + hex_encode(lost) + ".pending");
      const std::time_t then = std::time(nullptr) - payout::kPayoutSettleSeconds - 1;
      const utimbuf times{then, then};
      ASSERT_EQ(::utime(marker.c_str(), &times), 0);
      settled = payout::payout_send_ack_or_settle("auto-" + lost, kDeliveryKind, lost);
      ASSERT_TRUE(settled && *settled) << (settled ? "" : settled.message());
      EXPECT_EQ((*settled)->settled, "aborted");
      // Settled as never sent: the next pass delivers it, once.
      EXPECT_EQ(plain(pass(Json::array({offer(lost), offer(other)}))),
                R"({"sent":[)" + sent_row(lost, "5.0") + R"(],"skipped":[]})");
      EXPECT_EQ(transfers(), 1);
    }
  }
  EXPECT_TRUE(wallet_locked());
}

// A pass that itself takes a lost delivery as never sent (its claims lost,
// the window passed) delivers it under the claim it just made: the claim
// stays, and the day counts the quantity once.
TEST_F(AutoFulfil, APassThatGivesUpALostDeliveryKeepsItsOwnClaim) {
  auto_passphrase_set(std::string(test::kPassphrase));
  const std::string lost = paid_offer("5", 1);
  env_->result("sim_fault", R"([{"method":"transfer","kind":"drop","count":1}])");
  const Amount before = delivery_usage_today("ART");
  EXPECT_NE(pass(Json::array({offer(lost)})).find("SENT_UNKNOWN: "), std::string::npos);
  env_->node.clear_faults();
  test::SettleWindowPassed window;
  ASSERT_NO_FATAL_FAILURE(
      test::pass_settle_window(payout::payout_folder() / ("delivery." + hex_encode(lost) + ".pending"), window));
  std::filesystem::remove(app_home_path(kFillsFile));
  forget_fills_for_tests();
  EXPECT_EQ(plain(pass(Json::array({offer(lost)}))), R"({"sent":[)" + sent_row(lost, "5.0") + R"(],"skipped":[]})");
  EXPECT_TRUE(is_filled(lost));
  EXPECT_EQ(delivery_usage_today("ART"), before + Amount::from_sats(100'000'000));
}

TEST_F(AutoFulfil, TwoPassesAtOnceDeliverOnce) {
  auto_passphrase_set(std::string(test::kPassphrase));
  std::vector<std::string> addresses;
  Json offers = Json::array();
  for (int i = 0; i < 3; ++i) {
    addresses.push_back(paid_offer("5", 1));
    offers.push_back(offer(addresses.back()));
  }
  const Json payload = {{"offers", offers}, {"minConf", 0}};
  // Slow every call so that the two passes overlap.
  env_->result("sim_fault", R"([{"method":"listtransactions","kind":"delay","seconds":0.3,"count":2}])");
  HeadlessShell second;
  auto registry = std::make_shared<Registry>();
  sales_subsystem().register_commands(*registry);
  second.set_command_handler(make_invoke_handler(registry));
  InvokeTicket a = second.invoke("main", "auto_fulfil", payload);
  InvokeTicket b = second.invoke("main", "auto_fulfil", payload);
  const InvokeAnswer ra = a.wait(), rb = b.wait();
  ASSERT_FALSE(ra.is_error()) << ra.error;
  ASSERT_FALSE(rb.is_error()) << rb.error;
  EXPECT_EQ(ra.value["sent"].size() + rb.value["sent"].size(), 3u);
  EXPECT_TRUE(ra.value["skipped"].empty());
  EXPECT_TRUE(rb.value["skipped"].empty());
  EXPECT_EQ(transfers(), 3);
  EXPECT_TRUE(wallet_locked());
}

TEST_F(AutoFulfil, TheDayCapHoldsAcrossPassesAndTheFeeIsOwedOnce) {
  // The earlier tests' deliveries owe their fees too (the node reads each
  // payment by its unspent coin): their ledger goes before this test's.
  ASSERT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(10)));
  std::filesystem::remove(app_home_dir() / "devfee.json");
  open_wallet(600);
  // Two payments found by one pass are each held against the total from
  // before it; the take before each transfer stops the second.
  const double today = delivery_usage_today("ART").rvn();
  const std::string first = paid_offer("10.1", 1), second = paid_offer("10.1", 1);
  const Json cap = {{"daily_cap", today + 1.5}, {"rvn", 10}};
  const std::string answer = plain(pass(Json::array({offer(first, cap), offer(second, cap)})));
  EXPECT_EQ(answer, R"({"sent":[)" + sent_row(first, "10.1") + R"(],"skipped":[{"address":")" + second +
                        R"(","asset":"ART","why":"오늘 자동 발송 한도 도달","paid":10.1,"sent_today":)" +
                        json_write(Json(today + 1)) + R"(,"cap":)" + json_write(Json(today + 1.5)) + "}]}");
  EXPECT_FALSE(is_filled(second));
  // 1 % of 10 RVN is owed for the delivered payment, which paid the fee too.
  ASSERT_TRUE(test::eventually([] { return !devfee::devfee_ledger_load()["history"].empty(); }));
  const Json ledger = devfee::devfee_ledger_load();
  EXPECT_EQ(ledger["history"].size(), 1u);
  EXPECT_EQ(ledger["history"][0]["order"], first);
  EXPECT_NEAR(ledger["owed"].get<double>(), 0.1, 1e-9);
}

// 1 % of a price of 1.0000015 RVN is 0.010000015: the half satoshi rounds
// away from zero.
TEST_F(AutoFulfil, TheFeeRoundsItsHalfSatoshiAway) {
  open_wallet(600);
  const std::string paid = paid_offer("1.02", 1);
  const std::string answer = plain(pass(Json::array({offer(paid, {{"rvn", 1.0000015}})})));
  EXPECT_EQ(answer, R"({"sent":[)" + sent_row(paid, "1.02") + R"(],"skipped":[]})");
  // The fee is accrued on a task of its own.
  const auto fee_of_paid = [&paid]() -> Json {
    const Json ledger = devfee::devfee_ledger_load();
    for (const Json& h : ledger["history"])
      if (h["order"] == paid) return h["rvn"];
    return nullptr;
  };
  ASSERT_TRUE(test::eventually([&] { return !fee_of_paid().is_null(); }));
  EXPECT_EQ(fee_of_paid(), 0.01000002);
}

TEST_F(AutoFulfil, RebuildingTheDeliveredListFromTheWalletsSends) {
  open_wallet(600);
  const std::string paid = paid_offer("5", 1);
  env_->result("transfer", R"(["ART",2,")" + to_ + "\"]");
  std::filesystem::remove(app_home_path(kFillsFile));
  forget_fills_for_tests();
  const Json orders = Json::array({
      {{"address", paid}, {"asset", "ART"}, {"deliver_to", to_}, {"qty", 7}},
      {{"asset", "ART"}, {"deliver_to", to_}},
      {{"address", "RX"}, {"asset", "ART"}, {"deliver_to", test::fresh_address(*env_)}},
      {{"address", "RY"}, {"asset", ""}, {"deliver_to", to_}},
      "not an order",
  });
  EXPECT_EQ(run_rebuild(orders), R"({"delivered":[{"address":")" + paid +
                                     R"(","asset":"ART"},{"address":"","asset":"ART"}],"count":2})");
  EXPECT_TRUE(is_filled(paid));
  EXPECT_TRUE(is_filled(""));
  EXPECT_FALSE(is_filled("RX"));
  EXPECT_EQ(run_rebuild(Json::array()), R"({"delivered":[],"count":0})");
  env_->result("sim_fault", R"([{"method":"listsinceblock","kind":"error","code":-1,"message":"x"}])");
  EXPECT_EQ(run_rebuild(orders), "error: listsinceblock: x");
}

TEST_F(AutoFulfil, TheDecoderRefusesBeforeAnyNodeCall) {
  const char* payloads[] = {R"({"offers":[{"qty":1,"address":"R","deliver_to":"R","daily_cap":1,"rvn":0}],"minConf":0})",
                            R"({"offers":[],"minConf":-1})", R"({"offers":[],"minConf":1.5})", R"({"minConf":0})"};
  for (const char* p : payloads) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(shell_.run("auto_fulfil", p).is_error());
  }
  EXPECT_EQ(take_calls(*env_), Calls{});
  EXPECT_EQ(pass(Json::array()), R"({"sent":[],"skipped":[]})");
}

}  // namespace
}  // namespace qs::sales
