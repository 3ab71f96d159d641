// Vending sales against the simulated node with an encrypted wallet: the
// checks of one sale in their order, delivery at most once per paying
// output through the payout journal, the developer fee, and the listings.
#include <gtest/gtest.h>

#include <filesystem>

#include "devfee/devfee_ledger.h"
#include "home/paths.h"
#include "payout/payout_journal.h"
#include "sales/sale_send.h"
#include "sales_wallet_suite.h"

namespace qs::sales {
namespace {

using test::Calls;
using test::take_calls;

// Adds a sub-asset with a supply of 5 to the selling wallet and gives each test an empty payout
// folder. paid_sale makes a payment and the payload that claims it; with derives variants, so a
// test can change one fact and leave the others true.
class VendingSales : public test_support::SalesWalletSuite {
 protected:
  static void SetUpTestSuite() {
    SalesWalletSuite::SetUpTestSuite();
    // The base setup returns early when the node did not start, but that does not stop this
    // function, so the check is repeated before env_ is used.
    if (!env_ || !env_->ok) return;
    open_wallet(600);
    env_->result("issue", R"(["ART/CUP",5,"","",0,true,false,""])");
    env_->node.generate(1);
  }
  void SetUp() override {
    SalesWalletSuite::SetUp();
    // A payout left unconfirmed by one test would block those of the next, as the lost transfer
    // test shows, so the journal starts empty.
    std::filesystem::remove_all(payout::payout_folder());
  }
  // A confirmed outside payment to a fresh order address: its sale payload.
  Json paid_sale(const std::string& amount, int confirmations = 1) {
    const std::string order = test::fresh_address(*env_);
    const std::string txid = test::parse(env_->node.receive(order, amount, confirmations)).get<std::string>();
    // Drops the calls made while setting up the payment, so that later counts belong to the sale.
    take_calls(*env_);
    return {{"asset", "ART"}, {"qty", 2},          {"toAddress", to_},   {"paidRvn", std::stod(amount)},
            {"orderAddr", order}, {"paymentTxid", txid}, {"paymentVout", 0}};
  }
  // A null in changes removes the key; another value replaces or adds it. p is a copy, so one base
  // payload can serve many cases.
  static Json with(Json p, const Json& changes) {
    for (auto& [k, v] : changes.items()) {
      if (v.is_null()) p.erase(k);
      else p[k] = v;
    }
    return p;
  }
};

TEST_F(VendingSales, ChecksInTheirOrder) {
  // One payment serves the whole table, because a refused case leaves it undelivered; it is still
  // there for the upper-case sale after the loop.
  const Json sale = paid_sale("3");
  const std::string txid = sale["paymentTxid"];
  std::string upper = txid;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    Json changes;
    std::string error;
    int node_calls;  // before the refusal
  };
  // The counts show how far a sale got: 0 is refused from the payload alone, 1 once the buyer
  // address was checked, 4 at the locked wallet, and a wrong passphrase adds the attempt as the
  // fifth. 3.00000001 is one satoshi more than the 3 confirmed, while 2.999999995 would match the
  // payment if it were rounded to 3.00000000, and is refused instead.
  const Case cases[] = {
      {"no quantity", {{"qty", 0}}, "수량이 올바르지 않습니다.", 0},
      {"a negative quantity", {{"qty", -1}}, "수량이 올바르지 않습니다.", 0},
      {"an owner token", {{"asset", "ART!"}}, std::string(kOwnerTokenSaleText), 0},
      {"a bad buyer address", {{"toAddress", "nonsense"}}, "받는 주소가 올바르지 않습니다.", 1},
      {"no local proof", {{"orderAddr", nullptr}}, std::string(kNoLocalProofText), 1},
      {"no paid amount", {{"paidRvn", nullptr}}, "결제 금액이 없습니다.", 1},
      {"a paid amount of 0", {{"paidRvn", 0}}, "결제 금액이 없습니다.", 1},
      {"no payment txid", {{"paymentTxid", nullptr}}, "결제 거래 번호가 없습니다.", 1},
      {"no output number", {{"paymentVout", nullptr}}, "결제 출력 번호가 없습니다.", 1},
      {"63 digits", {{"paymentTxid", txid.substr(1)}}, "결제 거래 번호 오류", 1},
      {"a letter beyond f", {{"paymentTxid", "g" + txid.substr(1)}}, "결제 거래 번호 오류", 1},
      {"more than was confirmed", {{"paidRvn", 3.00000001}}, "확정된 결제 금액이 부족합니다.", 2},
      {"a ninth decimal, which no output pays", {{"paidRvn", 2.999999995}}, std::string(kOutputMismatchText), 1},
      {"another output number", {{"paymentVout", 1}}, std::string(kOutputMismatchText), 3},
      {"wallet locked, no passphrase", {}, "지갑이 잠겨 있습니다. 암호가 필요합니다.", 4},
      {"a wrong passphrase", {{"passphrase", "wrong horse"}}, "암호가 맞지 않습니다.", 5},
      // Refused in the node's words where its transfer stands, never
      // rounded into one: the wallet opened and locked again, nothing sent.
      {"a ninth decimal of the quantity",
       {{"qty", 2.000000001}, {"passphrase", std::string(test::kPassphrase)}},
       "transfer: Invalid amount",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run("fulfil_sale", with(sale, c.changes)), "error: " + c.error);
    const Calls calls = take_calls(*env_);
    EXPECT_EQ(static_cast<int>(calls.size()), c.node_calls) << ::testing::PrintToString(calls);
  }
  // Upper-case digits are the same payment.
  const Json opened = with(sale, {{"paymentTxid", upper}, {"passphrase", std::string(test::kPassphrase)}});
  // A txid is 64 hex digits, and as JSON it gains two quotes, hence 66. The second run stands in
  // the failure message and is evaluated only when the check fails.
  EXPECT_EQ(run("fulfil_sale", opened).size(), 66u) << run("fulfil_sale", opened);
  EXPECT_TRUE(run("fulfil_sale", {{"asset", "ART"}, {"qty", "2"}, {"toAddress", to_}}).starts_with("error: "));
  // None of the four payment facts: the body refuses once the address is known to be valid.
  take_calls(*env_);
  EXPECT_EQ(run("fulfil_sale", {{"asset", "ART"}, {"qty", 2}, {"toAddress", to_}}),
            "error: " + std::string(kNoLocalProofText));
  EXPECT_EQ(take_calls(*env_).size(), 1u);
}

TEST_F(VendingSales, AnUnconfirmedPaymentAndAnotherAmount) {
  // Earlier confirmed payments at the address cover it: the output check refuses.
  Json sale = paid_sale("5");
  env_->node.receive(sale["orderAddr"], "1", 0);
  const std::string fresh = test::parse(env_->node.receive(sale["orderAddr"], "1", 0)).get<std::string>();
  // The 5 confirmed at the address covers the claimed 1, and the named output does pay 1, but it
  // has no confirmations. Confirmed money from another output must not stand in for it.
  EXPECT_EQ(run("fulfil_sale", with(sale, {{"paidRvn", 1}, {"paymentTxid", fresh}})),
            "error: " + std::string(kOutputMismatchText));
  // One satoshi less than the output paid: the address covers it, but the claim has to match the
  // output exactly.
  EXPECT_EQ(run("fulfil_sale", with(sale, {{"paidRvn", 4.99999999}})), "error: " + std::string(kOutputMismatchText));
  const Json unconfirmed = paid_sale("2", 0);
  EXPECT_EQ(run("fulfil_sale", unconfirmed), "error: 확정된 결제 금액이 부족합니다.");
}

TEST_F(VendingSales, OneOutputIsDeliveredOnce) {
  const Json sale = with(paid_sale("3"), {{"passphrase", std::string(test::kPassphrase)}});
  const std::string txid = run("fulfil_sale", sale);
  ASSERT_EQ(txid.size(), 66u) << txid;
  const Calls calls = take_calls(*env_);
  // Four calls for the checks, then unlock, transfer and lock, so the wallet is open only around
  // the transfer.
  ASSERT_EQ(calls.size(), 7u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[4], R"(walletpassphrase ["***",30])");
  EXPECT_EQ(calls[5], R"(transfer ["ART",2.0,")" + to_ + R"(","",0,"",""])");
  EXPECT_EQ(calls[6], "walletlock []");
  EXPECT_TRUE(wallet_locked());
  // The journal holds the body written by the one writer.
  const std::string id = sale["paymentTxid"].get<std::string>() + "-0";
  // The name is built from the txid and number of the paying output, which ties the entry to that
  // output. The first line is the delivery's txid, the rest the terms of the sale. The comparison
  // is byte for byte, so 3.0 and 2.0 must keep their decimal.
  const std::string done = test::read_text(payout::payout_folder() / ("sale-" + id + ".done"));
  EXPECT_EQ(done, test::parse(txid).get<std::string>() + "\n" +
                      json_write(Json::array({sale["orderAddr"], sale["paymentTxid"], 0, 3.0, "ART", 2.0, to_})));
  // The same sale again: the same txid, nothing sent.
  EXPECT_EQ(run("fulfil_sale", sale), txid);
  // The record was emptied after the first delivery, so a transfer counted here would be a second
  // one.
  EXPECT_EQ(transfers(), 0);
  // Other terms for the same output are refused.
  EXPECT_EQ(run("fulfil_sale", with(sale, {{"toAddress", test::fresh_address(*env_)}})),
            "error: 기존 지급 내용과 다릅니다. 대표 확인이 필요합니다.");
  EXPECT_EQ(transfers(), 0);
}

TEST_F(VendingSales, ALostTransferBlocksTheKindARefusedOneDoesNot) {
  const std::string pass(test::kPassphrase);
  // 5000 is more than the 1000 issued, so the node refuses. That answer is definite, and the next
  // sale may go ahead.
  const Json refused = with(paid_sale("3"), {{"passphrase", pass}, {"qty", 5000}});
  EXPECT_EQ(run("fulfil_sale", refused), "error: transfer: Insufficient asset funds");
  EXPECT_TRUE(wallet_locked());
  const Json first = with(paid_sale("3"), {{"passphrase", pass}});
  const std::string delivered = run("fulfil_sale", first);
  ASSERT_EQ(delivered.size(), 66u) << delivered;
  // The answer lost after the node sent the asset: nothing more of the kind goes out.
  const Json lost = with(paid_sale("3"), {{"passphrase", pass}});
  env_->result("sim_fault", R"([{"method":"transfer","kind":"drop_after"}])");
  EXPECT_TRUE(run("fulfil_sale", lost).starts_with("error: SENT_UNKNOWN: "));
  take_calls(*env_);
  // Tries the lost sale again and then one with a payment of its own: the block covers the kind of
  // payout, not just the one output.
  for (const Json& s : {lost, with(paid_sale("3"), {{"passphrase", pass}})}) {
    EXPECT_TRUE(run("fulfil_sale", s).starts_with("error: " + std::string(payout::kUnconfirmedPayoutText)));
    EXPECT_EQ(shell_.run_json("fulfil_sale", s).error_kind, ErrorKind::PayoutUnconfirmed);
    EXPECT_EQ(transfers(), 0);
  }
  EXPECT_TRUE(wallet_locked());
  // A delivered output still answers its txid.
  EXPECT_EQ(run("fulfil_sale", first), delivered);
}

TEST_F(VendingSales, TheFeeIsOwedFromOneRvnOncePerOrderAddress) {
  // Opened ahead of the sales, which therefore carry no passphrase and are still delivered.
  open_wallet(600);
  const Json below = paid_sale("0.99"), at = paid_sale("1");
  ASSERT_EQ(run("fulfil_sale", below).size(), 66u) << run("fulfil_sale", below);
  ASSERT_EQ(run("fulfil_sale", at).size(), 66u) << run("fulfil_sale", at);
  const Json ledger = devfee::devfee_ledger_load();
  std::vector<std::string> orders;
  for (const Json& h : ledger["history"]) orders.push_back(h["order"]);
  // Counted by order address, because the ledger may also hold fees from other tests and its
  // length would prove nothing.
  EXPECT_EQ(std::count(orders.begin(), orders.end(), at["orderAddr"].get<std::string>()), 1);
  EXPECT_EQ(std::count(orders.begin(), orders.end(), below["orderAddr"].get<std::string>()), 0);
  EXPECT_EQ(ledger["history"].back()["rvn"], 0.01);
}

TEST_F(VendingSales, PaidAmountsAndTheFeeInWholeSatoshi) {
  open_wallet(600);
  // What 0.1 + 0.2 leaves in binary is the 0.3 the output paid.
  ASSERT_EQ(run("fulfil_sale", with(paid_sale("0.3"), {{"paidRvn", 0.1 + 0.2}})).size(), 66u);
  // 1 % of 1.0000015 RVN is 0.010000015: the half satoshi rounds away from zero.
  const Json half = paid_sale("1.0000015");
  ASSERT_EQ(run("fulfil_sale", half).size(), 66u) << run("fulfil_sale", half);
  const Json history = devfee::devfee_ledger_load()["history"];
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back()["order"], half["orderAddr"]);
  // In satoshi the fee is 1000001.5, which becomes 1000002; cutting the fraction off would give
  // 0.01000001.
  EXPECT_EQ(history.back()["rvn"], 0.01000002);
}

TEST_F(VendingSales, PendingSalesAndSellableAssets) {
  const Json a = paid_sale("2", 3), b = paid_sale("4", 0);
  const std::string shared = a["orderAddr"];
  // Two offers share the address of a and the third has that of b. A row per offer would make
  // three; a row per payment makes the two expected below.
  const Json offers = Json::array({{{"asset", "ART"}, {"qty", 1}, {"price", 1000}, {"currency", "KRW"}, {"address", shared}},
                                   {{"asset", "ART/CUP"}, {"qty", 2}, {"price", 3}, {"currency", "USD"}, {"address", shared}},
                                   {{"asset", "ART/CUP"}, {"qty", 2}, {"price", 3}, {"currency", "USD"}, {"address", b["orderAddr"]}}});
  const Json answer = test::parse(run("pending_sales", {{"offers", offers}, {"minConf", 2}}));
  std::vector<Json> rows;
  for (const Json& r : answer["sales"])
    if (r["address"] == shared || r["address"] == b["orderAddr"]) rows.push_back(r);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["txid"], a["paymentTxid"]);
  EXPECT_EQ(rows[0]["vout"], 0);
  EXPECT_EQ(rows[0]["paid"], 2.0);
  EXPECT_TRUE(rows[0]["time"].is_number());
  EXPECT_EQ(rows[0]["confirmations"], 3);
  // 3 confirmations meet the minConf of 2. The payment with 0 is listed all the same, but not as
  // settled.
  EXPECT_EQ(rows[0]["settled"], true);
  EXPECT_EQ(rows[0]["asset"], "ART") << "the first offer of a shared address";
  EXPECT_EQ(rows[1]["settled"], false);
  EXPECT_EQ(rows[1]["currency"], "USD");
  EXPECT_EQ(run("pending_sales", {{"offers", Json::array()}, {"minConf", 0}}), R"({"sales":[]})");
  // The row's members in their order, the node's own ones as it wrote them.
  EXPECT_EQ(json_write(rows[1]),
            json_write(Json{{"txid", b["paymentTxid"]},
                            {"vout", 0},
                            {"address", b["orderAddr"]},
                            {"paid", 4.0},
                            {"time", rows[1]["time"]},
                            {"confirmations", 0},
                            {"settled", false},
                            {"asset", "ART/CUP"},
                            {"qty", 2.0},
                            {"price", 3.0},
                            {"currency", "USD"}}));
  // Spliced into raw JSON text, so that 1.5 and the quoted 2 arrive as written. A negative number,
  // a fraction and a text are refused, where the 0 above is accepted.
  for (const char* min_conf : {"-1", "1.5", "\"2\""}) {
    SCOPED_TRACE(min_conf);
    EXPECT_TRUE(shell_.run("pending_sales", std::string(R"({"offers":[],"minConf":)") + min_conf + "}").is_error());
  }

  // Owner tokens themselves are never offered.
  const Json sellable = test::parse(run("sellable_assets", Json::object()));
  std::vector<std::string> names;
  for (const Json& s : sellable["assets"]) names.push_back(s["name"]);
  // Comparing the whole list also catches an owner token such as ART! that slipped in.
  EXPECT_EQ(names, (std::vector<std::string>{"ART", "ART/CUP"}));
}

}  // namespace
}  // namespace qs::sales
