#include <gtest/gtest.h>

#include <fstream>

#include "base/record_write.h"
#include "home/paths.h"

#include "commands/gate.h"
#include "commands/registry.h"
#include "ledger/ledger_book.h"
#include "orders/order_state.h"
#include "payout/payout_journal.h"
#include "platform/headless_shell.h"
#include "refunds/order_refund_book.h"
#include "refunds/refund_paths.h"
#include "refunds/refund_payer.h"
#include "refunds/refund_send.h"
#include "refunds/refunds_commands.h"
#include "refunds_sim.h"
#include "sending/send_preview.h"
#include "support/failing_opens.h"
#include "support/json_text.h"
#include "support/order_views.h"
#include "support/outside_sims.h"

namespace qs::refunds {
namespace {

using Calls = std::vector<std::string>;

class RefundSendSim : public test::RefundSimSuite {
 protected:
  // The refund command; each call refunds an order of its own unless the
  // payload names one.
  InvokeAnswer refund(Json payload) {
    auto registry = std::make_shared<Registry>();
    register_refunds_commands(*registry);
    HeadlessShell shell;
    shell.set_command_handler(make_invoke_handler(registry));
    if (payload.is_object() && !payload.contains("orderAddress"))
      payload["orderAddress"] = "Rorder" + std::to_string(++orders_);
    return shell.invoke("main", "refund", std::move(payload)).wait();
  }
  static int sends() { return env_->calls_of("sendtoaddress"); }
  static inline int orders_ = 0;
  void fund_wallet() {
    if (funded_) return;
    env_->node.receive(own_address(), "50", 2);
    funded_ = true;
  }
};

TEST_F(RefundSendSim, NodeCallsPerCase) {
  fund_wallet();
  const std::string alice = outside_address("alice");
  const auto sats = [](double rvn) { return *amount_from_rvn(rvn); };
  struct Row {
    const char* name;
    Json payload;
    std::string fault;  // a sim_fault rule, or empty
    std::string error;  // empty: success
    Calls calls;
  } rows[] = {
      {"zero amount",
       test::parse(R"({"toAddress":")" + alice + R"(","amount":0,"reason":"r"})"),
       "",
       std::string(kRefundAmountPositiveText),
       {}},
      {"above the cap",
       test::parse(R"({"toAddress":")" + alice + R"(","amount":2.1e10,"reason":"r","passphrase":null})"),
       R"({"method":"getbalance","kind":"result","result":1e11})",
       "",
       {"validateaddress", "getbalance", "getwalletinfo", "sendtoaddress"}},
      {"just above the cap",
       test::parse(R"({"toAddress":")" + alice + R"(","amount":21000000000.000004,"reason":"r"})"),
       "",
       std::string(kRefundAmountPositiveText),
       {}},
      // The node reads eight decimals at most: the amount is never rounded into a payment.
      {"a ninth decimal",
       test::parse(R"({"toAddress":")" + alice + R"(","amount":0.123456789,"reason":"r"})"),
       "",
       "sendtoaddress: Invalid amount",
       {"validateaddress", "getbalance", "getwalletinfo"}},
      {"bad address",
       test::parse(R"({"toAddress":"Rnope","amount":1,"reason":"r"})"),
       "",
       std::string(kRefundAddressInvalidText),
       {"validateaddress"}},
      {"short balance",
       test::parse(R"({"toAddress":")" + alice + R"(","amount":3,"reason":"r"})"),
       R"({"method":"getbalance","kind":"result","result":2.5})",
       refund_balance_text(sats(2.5), sats(3)),
       {"validateaddress", "getbalance"}},
      {"balance unknown",
       test::parse(R"({"toAddress":")" + alice + R"(","amount":1,"reason":"r"})"),
       R"({"method":"getbalance","kind":"error","code":-1,"message":"boom"})",
       refund_balance_text(sats(0), sats(1)),
       {"validateaddress", "getbalance"}},
      {"no txid",
       test::parse(R"({"toAddress":")" + alice + R"(","amount":1,"reason":"r"})"),
       R"({"method":"sendtoaddress","kind":"result","result":5})",
       std::string(kRefundNoTxidText),
       {"validateaddress", "getbalance", "getwalletinfo", "sendtoaddress"}},
  };
  for (const Row& row : rows) {
    env_->node.clear_faults();
    if (!row.fault.empty()) env_->result("sim_fault", "[" + row.fault + "]");
    if (std::string(row.name) == "above the cap") {
      // The cap itself passes the amount check; the send then fails on the
      // node's own balance, which is fine here: only the calls matter.
      env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"error","code":-6,"message":"Insufficient funds"}])");
    }
    const std::size_t from = calls_now();
    auto a = refund(row.payload);
    EXPECT_EQ(calls_since(from), row.calls) << row.name;
    if (row.error.empty()) continue;
    ASSERT_TRUE(a.is_error()) << row.name;
    EXPECT_EQ(a.error, row.error) << row.name;
  }
  EXPECT_EQ(refund_balance_text(sats(2.5), sats(3)),
            "지갑에 2.5 RVN 있습니다. 3 RVN을 보낼 수 없습니다. 환불은 새로 보내는 것이라 잔액이 있어야 합니다.");
}

TEST_F(RefundSendSim, SendsAndAnswersTheReceipt) {
  fund_wallet();
  const std::string alice = outside_address("alice-receipt");
  const std::size_t from = calls_now();
  auto a = refund(test::parse(R"({"toAddress":")" + alice + R"(","amount":1.25,"reason":"파손"})"));
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(calls_since(from), (Calls{"validateaddress", "getbalance", "getwalletinfo", "sendtoaddress"}));
  const Json& r = a.value;
  ASSERT_TRUE(r["txid"].is_string());
  EXPECT_EQ(json_write(r), R"({"txid":")" + r["txid"].get<std::string>() + R"(","amount":1.25,"to":")" + alice +
                               R"(","dev_fee_back":0.0})");
  const Json tx = env_->result("gettransaction", R"([")" + r["txid"].get<std::string>() + R"("])");
  ASSERT_TRUE(tx.is_object());
  bool paid = false;
  for (const Json& d : tx["details"]) paid = paid || (d["address"] == alice && d["amount"] == -1.25);
  EXPECT_TRUE(paid) << json_write(tx);
  // Missing reason: refused while decoding, no node call.
  const std::size_t before = calls_now();
  EXPECT_TRUE(refund(test::parse(R"({"toAddress":")" + alice + R"(","amount":1})")).is_error());
  EXPECT_TRUE(calls_since(before).empty());
}

TEST_F(RefundSendSim, GivesBackTheDeveloperFeeShare) {
  fund_wallet();
  std::ofstream(app_home_dir() / "devfee.json") << R"({"owed":1,"sent_total":0,"history":[]})";
  auto a = refund(test::parse(R"({"toAddress":")" + outside_address("fee-back") + R"(","amount":1.25,"reason":""})"));
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(a.value["dev_fee_back"], 0.0125);
  // Sent with the amount unchanged, the fee on top, and an empty reason
  // leaving the comment's prefix alone.
  Json sent;
  for (const Json& c : env_->result("sim_call_log"))
    if (c["method"] == "sendtoaddress") sent = c["params"];
  ASSERT_EQ(sent.size(), 5u) << json_write(sent);
  EXPECT_EQ(sent[1], 1.25);
  // The payout id is the wallet's comment, the refund's words its "to".
  EXPECT_TRUE(sent[2].is_string() && !sent[2].get<std::string>().empty()) << json_write(sent);
  EXPECT_EQ(sent[3], "환불: ");
  EXPECT_EQ(sent[4], false);
}

TEST_F(RefundSendSim, PayerFromTheNode) {
  const std::string shop = own_address();
  const std::string alice = outside_address("payer-alice");
  outside_payment(shop, 3, R"([{"address":")" + alice + R"(","amount":4}])");
  auto payer = refund_payer(shop);
  ASSERT_TRUE(payer.ok()) << payer.message();
  EXPECT_EQ(write_record(*payer), R"({"address":")" + alice + R"(","source":"이 가게 서버"})");
}

TEST_F(RefundSendSim, PayerFallbacksToTheExplorer) {
  test::ExplorerSim& explorer = test::ExplorerSim::get();
  ASSERT_TRUE(explorer.ok());
  explorer.use();
  explorer.clear_faults();
  const std::string shop = own_address();
  const std::string alice = outside_address("fallback-alice");
  const std::string payment = outside_payment(shop, 2, R"([{"address":")" + alice + R"(","amount":3}])")["txid"];
  auto node_off = [&](int raw_failures) {
    env_->node.clear_faults();
    env_->result("sim_fault", R"([{"method":"getaddresstxids","kind":"error","code":-5,"message":"No information"}])");
    if (raw_failures > 0)
      env_->result("sim_fault", R"([{"method":"getrawtransaction","kind":"error","code":-5,"message":"no tx","count":)" +
                                    std::to_string(raw_failures) + "}]");
  };
  auto tx_answer = [&](const std::string& kind, const std::string& body, int status = 200, int count = 1) {
    explorer.clear_faults();
    explorer.set(R"({"fault":{"prefix":"/api/v2/tx/","kind":")" + kind + R"(","status":)" + std::to_string(status) +
                 R"(,"body":)" + json_write(Json(body)) + R"(,"count":)" + std::to_string(count) + "}}");
  };
  auto payer_text = [&](const std::string& address) {
    auto r = refund_payer(address);
    return r.ok() ? write_record(*r) : r.message();
  };
  explorer.set(R"({"address":{")" + shop + R"(":{"balance":"200000000","utxos":[{"txid":")" + payment +
               R"(","vout":0,"value":"200000000"}]}}})");

  // The txid from the explorer, the payer still from the node.
  node_off(0);
  EXPECT_EQ(payer_text(shop), R"({"address":")" + alice + R"(","source":"이 가게 서버"})");
  // The node cannot read the transactions: the explorer's first input.
  node_off(2);
  tx_answer("body", R"({"vin":[{"addresses":["Rexplorer"]}]})");
  EXPECT_EQ(payer_text(shop), R"({"address":"Rexplorer","source":"공개 조회처"})");
  node_off(2);
  tx_answer("status", "Not found", 404);
  EXPECT_EQ(payer_text(shop), R"({"address":null,"source":"공개 조회처"})");
  node_off(2);
  tx_answer("html", "");
  EXPECT_EQ(payer_text(shop), "공개 조회처의 답을 읽지 못했습니다: 받은 답이 JSON 형식이 아닙니다.");
  node_off(2);
  // The client may try a dropped connection once more.
  tx_answer("close", "", 200, 3);
  {
    // Said in Korean: none of the client's English after the prefix.
    const std::string t = payer_text(shop);
    const std::string prefix = "공개 조회처에 닿지 못했습니다: ";
    EXPECT_EQ(t.rfind(prefix, 0), 0u) << t;
    EXPECT_EQ(t.find_first_of("abcdefghijklmnopqrstuvwxyz", prefix.size()), std::string::npos) << t;
  }
  explorer.clear_faults();

  // Never paid: neither source lists anything.
  node_off(0);
  EXPECT_EQ(payer_text(own_address()), R"({"address":null,"source":"찾지 못함"})");
  // A txid the explorer gave that is no txid at all.
  const std::string odd = own_address();
  explorer.set(R"({"address":{")" + odd + R"(":{"balance":"1","utxos":[{"txid":"xyz","vout":0,"value":"1"}]}}})");
  node_off(0);
  EXPECT_EQ(payer_text(odd), kPaymentTxidFormatText);
  // A newly mined coin has no previous output.
  env_->node.clear_faults();
  const std::string miner = own_address();
  env_->result("sim_generate", R"([1, ")" + miner + R"("])");
  EXPECT_EQ(payer_text(miner), R"({"address":null,"source":"이 가게 서버"})");
}

// An order is refunded one amount once: asked again, even after a lost
// answer, it answers the first txid; while an earlier refund's outcome is
// unknown, every refund is refused naming it.
TEST_F(RefundSendSim, OneRefundPerOrderAndAmount) {
  fund_wallet();
  const std::string alice = outside_address("journal-alice");
  auto ask = [&](const std::string& order, double amount) {
    return refund(Json{{"toAddress", alice}, {"amount", amount}, {"reason", "r"}, {"orderAddress", order}});
  };
  const int before = sends();
  const InvokeAnswer first = ask("Rorderone", 1);
  ASSERT_FALSE(first.is_error()) << first.error;
  const InvokeAnswer again = ask("Rorderone", 1);
  ASSERT_FALSE(again.is_error()) << again.error;
  EXPECT_EQ(again.value["txid"], first.value["txid"]);
  EXPECT_EQ(again.value["again"], true);
  EXPECT_EQ(again.value["dev_fee_back"], 0.0);
  EXPECT_EQ(sends(), before + 1);
  EXPECT_EQ(refund(Json{{"toAddress", alice}, {"amount", 1}, {"reason", "other"}, {"orderAddress", "Rorderone"}}).error,
            payout::kOtherContentText);
  EXPECT_FALSE(ask("Rorderone", 0.5).is_error()) << "another amount is another refund";
  EXPECT_EQ(ask("R.order", 1).error, payout::kBadPayoutIdText);
  EXPECT_EQ(sends(), before + 2);

  // Carried out, answer lost: asked again, it is found and not paid twice.
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop_after"}])");
  EXPECT_TRUE(ask("Rordertwo", 2).error.starts_with("SENT_UNKNOWN: "));
  const InvokeAnswer found = ask("Rordertwo", 2);
  ASSERT_FALSE(found.is_error()) << found.error;
  EXPECT_EQ(found.value["again"], true);
  EXPECT_EQ(sends(), before + 3);
  const Json tx = env_->result("gettransaction", "[" + json_write(found.value["txid"]) + "]");
  EXPECT_TRUE(tx.is_object() && tx["amount"] == -2.0) << json_write(tx);

  // Never reached the node: every refund waits, naming it.
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop"}])");
  EXPECT_TRUE(ask("Rorderthree", 3).error.starts_with("SENT_UNKNOWN: "));
  for (const char* order : {"Rorderthree", "Rorderfour"}) {
    const std::string refused = ask(order, 0.25).error;
    EXPECT_TRUE(refused.starts_with(std::string(payout::kUnconfirmedPayoutText) + " (미확인 지급: 환불 · " + alice +
                                    " · 3.0 RVN · "))
        << refused;
  }
  EXPECT_EQ(sends(), before + 4) << "the lost one counted, the refused ones not";
}

// The owner's refund of a paid order is booked in the sales ledger at the
// sale's currency and rate, once however often it is asked, and the till
// shows the order refunded with no move after it.
TEST_F(RefundSendSim, AnOrdersRefundIsBookedOnceAndTheOrderShowsRefunded) {
  fund_wallet();
  const std::string order = own_address();
  const std::string alice = outside_address("booked-alice");
  const std::int64_t now = now_unix();
  ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                         {"at", now},
                                         {"address", order},
                                         {"txid", std::string(64, 'a')},
                                         {"amount", 5000},
                                         {"currency", "KRW"},
                                         {"rvn", 2},
                                         {"rate", 2500}})
                  .ok());
  const auto& state = shop_server::server_state();
  test::put_side(state, order, &orders::Order::progress, orders::OrderProgress{"done", now, 7});
  auto refunds_booked = [&] {
    std::vector<Json> out;
    const std::int64_t today = ledger::local_ymd(now_unix(), 0);
    for (Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt))
      if (e.value("kind", "") == "refund") out.push_back(std::move(e));
    return out;
  };

  const auto shown_state = [&] {
    const std::optional<orders::OrderProgress> shown = orders::order_book(state).progress_of(order);
    return shown ? shown->state + " " + std::to_string(shown->ticket) : std::string("none");
  };
  const auto figures = [&] { return write_record(*order_refund_figures(order, now_unix())); };
  EXPECT_EQ(figures(), R"({"paid":2.0,"refunded":0.0,"made":0,"unsettled":false})");

  // Half of it: booked, and the order stays open for the rest.
  const Json ask = {{"toAddress", alice}, {"amount", 1}, {"reason", "식었음"}, {"orderAddress", order}};
  const InvokeAnswer sent = refund(ask);
  ASSERT_FALSE(sent.is_error()) << sent.error;
  std::vector<Json> booked = refunds_booked();
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(booked[0]["txid"], sent.value["txid"]);
  EXPECT_EQ(booked[0]["address"], alice);
  EXPECT_EQ(booked[0]["amount"], -2500.0);
  EXPECT_EQ(booked[0]["currency"], "KRW");
  EXPECT_EQ(booked[0]["rvn"], -1);
  EXPECT_EQ(booked[0]["rate"], 2500.0);
  EXPECT_EQ(booked[0]["reason"], "식었음");
  EXPECT_EQ(shown_state(), "done 7");
  EXPECT_EQ(figures(), R"({"paid":2.0,"refunded":1.0,"made":1,"unsettled":false})");

  // Asked again from the same form: the same refund, not a second line.
  const InvokeAnswer again = refund(ask);
  ASSERT_FALSE(again.is_error()) << again.error;
  EXPECT_EQ(again.value["again"], true);
  EXPECT_EQ(refunds_booked().size(), 1u);

  // The rest, the same amount, asked after the one made: a refund of its
  // own, and the two parts are the whole.
  Json rest = ask;
  rest["after"] = 1;
  const int before = sends();
  const InvokeAnswer second = refund(rest);
  ASSERT_FALSE(second.is_error()) << second.error;
  EXPECT_FALSE(second.value.contains("again"));
  EXPECT_NE(second.value["txid"], sent.value["txid"]);
  EXPECT_EQ(sends(), before + 1);
  EXPECT_EQ(refunds_booked().size(), 2u);
  EXPECT_EQ(figures(), R"({"paid":2.0,"refunded":2.0,"made":2,"unsettled":false})");
  EXPECT_EQ(shown_state(), "refunded 7");
  EXPECT_EQ(orders::set_order_state(state, order, "paid").message(), orders::kRefundedOrderText);
  // Nothing is left to give back.
  rest["after"] = 2;
  EXPECT_EQ(refund(rest).error, kRefundsPastPaidText);

  // A ledger month or a refund record that cannot be opened is never read
  // as no sale or nothing refunded: the figures fail or say unsettled, and
  // no refund goes out.
  const auto names_in = [](const fs::path& dir, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (const std::string n = e.path().filename().string(); n.starts_with(head)) out.push_back(n);
    return out;
  };
  // A line more, so that the kept reading of the month is read again.
  ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"}, {"at", now}, {"address", alice}, {"rvn", 1}}).ok());
  {
    test::FailingOpens full(names_in(ledger::ledger_dir(), ""));
    const auto unread = order_refund_figures(order, now_unix());
    ASSERT_FALSE(unread);
    EXPECT_NE(unread.message().find(os_error_text(EMFILE)), std::string::npos) << unread.message();
  }
  {
    const std::vector<std::string> made = names_in(payout::payout_folder(), "refund-" + order + "-");
    ASSERT_FALSE(made.empty());
    test::FailingOpens full(made);
    EXPECT_EQ(figures(), R"({"paid":2.0,"refunded":0.0,"made":0,"unsettled":true})");
    const int sent_before = sends();
    EXPECT_FALSE(refund(rest).error.empty());
    EXPECT_EQ(sends(), sent_before);
  }
  test::edit_till(state, [&](std::map<std::string, orders::OrderProgress>& till) { till.erase(order); });
}

// A new shop's wallet holds only the customer's payment: the whole of it
// and the fee on top are more than the wallet can pay. The node says so
// before anything is sent, the fee estimate offers the refund with the fee
// taken from the amount, and that refund pays the customer what it said.
class RefundFromAmountSim : public test::RefundSimSuite {};

TEST_F(RefundFromAmountSim, TheWholePaymentGoesBackLessItsFee) {
  auto registry = std::make_shared<Registry>();
  register_refunds_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  const std::string order = own_address();
  const std::string alice = outside_address("whole-alice");
  outside_payment(order, 2, R"([{"address":")" + alice + R"(","amount":3}])", 1);
  ASSERT_EQ(env_->result("getbalance"), 2.0);
  ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                         {"at", now_unix()},
                                         {"address", order},
                                         {"txid", std::string(64, 'f')},
                                         {"amount", nullptr},
                                         {"currency", "RVN"},
                                         {"rvn", 2},
                                         {"rate", nullptr}})
                  .ok());
  test::put_side(shop_server::server_state(), order, &orders::Order::progress,
                 orders::OrderProgress{"paid", now_unix(), 3});
  const Json ask = {{"toAddress", alice}, {"amount", 2}, {"reason", "취소"}, {"orderAddress", order}};

  // As the node answers: the amount fits the balance, the fee on top does not.
  const InvokeAnswer refused = shell.invoke("main", "refund", ask).wait();
  ASSERT_TRUE(refused.is_error());
  EXPECT_NE(refused.error.find("Error: This transaction requires a transaction fee of at least"), std::string::npos)
      << refused.error;
  EXPECT_EQ(env_->result("getbalance"), 2.0) << "nothing went out";

  auto fee = sending::send_fee(alice, *amount_from_rvn(2));
  ASSERT_TRUE(fee.ok()) << fee.message();
  ASSERT_TRUE(std::holds_alternative<sending::FeeShort>(*fee));
  const sending::FeeShort& short_of = std::get<sending::FeeShort>(*fee);
  EXPECT_EQ(short_of.held, *amount_from_rvn(2));
  ASSERT_TRUE(short_of.from_amount.has_value());
  EXPECT_TRUE(short_of.from_amount->fee.is_positive());
  EXPECT_EQ(short_of.from_amount->receives + short_of.from_amount->fee, *amount_from_rvn(2));

  Json own = ask;
  own["feeFromAmount"] = true;
  const InvokeAnswer sent = shell.invoke("main", "refund", own).wait();
  ASSERT_FALSE(sent.is_error()) << sent.error;
  EXPECT_EQ(sent.value["amount"], 2.0);
  const Json tx = env_->result("gettransaction", "[" + json_write(sent.value["txid"]) + "]");
  ASSERT_TRUE(tx.is_object() && tx["details"].is_array() && !tx["details"].empty()) << json_write(tx);
  EXPECT_EQ(tx["details"][0]["address"], alice);
  EXPECT_EQ(*amount_from_json(tx["details"][0]["amount"]), Amount() - short_of.from_amount->receives)
      << "the customer gets what the estimate said";
  EXPECT_EQ(*amount_from_json(tx["fee"]), Amount() - short_of.from_amount->fee);
  EXPECT_EQ(env_->result("getbalance"), 0.0);
  // The whole sale went back: the order is refunded.
  EXPECT_EQ(orders::order_book(shop_server::server_state()).progress_of(order)->state, "refunded");
  test::edit_till(shop_server::server_state(),
                  [&](std::map<std::string, orders::OrderProgress>& till) { till.erase(order); });
}

TEST(OrderRefundLine, TheSalesCurrencyShareOrTheRvnAlone) {
  const Json krw = {{"amount", 4500}, {"currency", "KRW"}, {"rvn", 3}, {"rate", 1500}};
  const Json in_rvn = {{"amount", nullptr}, {"currency", "RVN"}, {"rvn", 3}, {"rate", nullptr}};
  struct Row {
    const char* name;
    const Json* sale;
    double back;
    Json line;
  } rows[] = {
      {"all of a KRW sale", &krw, 3, {{"amount", 4500.0}, {"currency", "KRW"}, {"rate", 1500.0}}},
      {"a third of it", &krw, 1, {{"amount", 1500.0}, {"currency", "KRW"}, {"rate", 1500.0}}},
      {"a sale priced in RVN", &in_rvn, 1, {{"amount", 0.0}, {"currency", "RVN"}, {"rate", 0.0}}},
      {"no sale found", nullptr, 1, {{"amount", 0.0}, {"currency", "RVN"}, {"rate", 0.0}}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(order_refund_line_fields(row.sale, *amount_from_rvn(row.back)), row.line) << row.name;
}

// A wallet encrypted once for the suite: unlock and relock around the send.
class RefundLockedSim : public RefundSendSim {
 protected:
  static void SetUpTestSuite() {
    test::RefundSimSuite::SetUpTestSuite();
    if (!env_->ok) return;
    env_->node.receive(env_->result("getnewaddress").get<std::string>(), "20", 2);
    env_->node.call("encryptwallet", R"(["lock me"])");
    env_->node.stop();
    env_->ok = env_->node.restart();
  }
};

TEST_F(RefundLockedSim, UnlocksOnlyALockedWalletAndRelocks) {
  const std::string alice = outside_address("locked-alice");
  const std::string pay = R"({"toAddress":")" + alice + R"(","amount":1,"reason":"r")";
  struct Row {
    const char* name;
    std::string payload;
    std::string fault;
    bool ok;
    Calls calls;
  } rows[] = {
      {"no passphrase", pay + "}", "", false, {"validateaddress", "getbalance", "getwalletinfo"}},
      {"wrong passphrase", pay + R"(,"passphrase":"nope"})", "", false,
       {"validateaddress", "getbalance", "getwalletinfo", "walletpassphrase"}},
      {"unlocked and relocked", pay + R"(,"passphrase":"lock me"})", "", true,
       {"validateaddress", "getbalance", "getwalletinfo", "walletpassphrase", "sendtoaddress", "walletlock"}},
      {"send refused, still relocked", pay + R"(,"passphrase":"lock me"})",
       R"({"method":"sendtoaddress","kind":"error","code":-6,"message":"Insufficient funds"})", false,
       {"validateaddress", "getbalance", "getwalletinfo", "walletpassphrase", "sendtoaddress", "walletlock"}},
  };
  for (const Row& row : rows) {
    env_->node.clear_faults();
    if (!row.fault.empty()) env_->result("sim_fault", "[" + row.fault + "]");
    const std::size_t from = calls_now();
    auto a = refund(test::parse(row.payload));
    EXPECT_EQ(a.is_error(), !row.ok) << row.name << " " << a.error;
    EXPECT_EQ(calls_since(from), row.calls) << row.name;
    const std::string name = row.name;
    if (name == "no passphrase") {
      EXPECT_EQ(a.error, "지갑이 잠겨 있습니다. 암호가 필요합니다.");
    } else if (name == "send refused, still relocked") {
      EXPECT_NE(a.error.find("Insufficient funds"), std::string::npos) << a.error;
    } else if (name == "wrong passphrase") {
      // The node's own text goes back unchanged.
      EXPECT_NE(a.error.find("incorrect"), std::string::npos) << a.error;
    }
    // The passphrase never comes back in a failure.
    EXPECT_EQ(a.error.find("lock me"), std::string::npos);
  }
}

}  // namespace
}  // namespace qs::refunds
